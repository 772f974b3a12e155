// Texts of the descriptive tags: textDescription (ASCII, Unicode and
// ScriptCode parts), textType and multiLocalizedUnicode.
#ifndef TW_ENGINE_PROFILE_TEXT_TAGS_H
#define TW_ENGINE_PROFILE_TEXT_TAGS_H

#include <cstdint>

#include "zyl_profile_info.h"

// Locates a part (1 ASCII, 2 Unicode, 3 ScriptCode) of a textDescription tag
// held in host order: *length bytes at *offset, with the part's language or
// ScriptCode code in *code (not stored when code is null). countsChars says
// how a Unicode count with language code 0 is to be read when the text
// itself does not tell. zylErrShortTag when the parts do not fit the tag.
ZYL_INTERNAL int MV(getOffsetAndLen)(uint32_t ignored, uint32_t part, uint32_t* length,
                                     uint32_t* code, uint32_t* offset, uint32_t countsChars,
                                     uint8_t* tag, uint32_t tagLength);
ZYL_INTERNAL int MV(GetTextLenFromTextType)(unsigned long* context, zylProfile* profile,
                                            uint32_t tag, uint32_t part, uint32_t* length,
                                            uint32_t* code, uint8_t* data, uint32_t dataLength);
// Copies min(*length, part length) bytes of the part to text and stores that
// count in *length.
ZYL_INTERNAL int MV(GetTextFromTextType)(unsigned long* context, zylProfile* profile,
                                         uint32_t tag, uint32_t part, uint32_t* length,
                                         uint32_t* code, uint8_t* data, uint32_t dataLength,
                                         uint8_t* text);
// Picks one record of an 'mluc' tag for *locale (language in the high half,
// country in the low half, 0 meaning English, United States) and delivers
// its text: kind 2 as the stored UTF-16, kinds 1 and 3 as the low byte of
// each code unit plus a terminating zero. With a null destination *length
// receives the size; otherwise at most *length bytes are written, and never
// more than the record's text holds within the tag.
ZYL_INTERNAL int MV(ConvertUniMultType)(unsigned long* context, unsigned long reserved,
                                        unsigned long kind, unsigned long* locale,
                                        const void* tag, unsigned long* length,
                                        unsigned char* destination, unsigned long tagSize);

#endif
