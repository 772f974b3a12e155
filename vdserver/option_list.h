// The option list every printer keeps, and the grammar of the option
// strings that StartJob, StartDoc and StartPage hand in.
//
// An option string is "key=value" entries separated by ';'. Options
// accumulate over the printer's life: a later string adds keys and replaces
// the values of keys already present. Keys compare case-insensitively.
// Texts are malloc'd and owned by the list; lookups return copies the
// caller frees with free().
#ifndef VDSERVER_OPTION_LIST_H
#define VDSERVER_OPTION_LIST_H

#include "oef_plugin.h"

struct OptionNode {
  char* key;
  char* value;
  OptionNode* next;
};

struct OptionList {
  OptionNode* head;  // newest key first
  int output_fd;
};

// A new empty list bound to the printer's output descriptor, or null when
// memory runs out. optionListFree accepts null.
OptionList* optionListNew(int output_fd);
void optionListFree(OptionList* list);

// Parses an option string into the list: -1 for a null list or text (or no
// memory), else 0. Grammar, entry by entry:
//  - white space is skipped; a prefix "ps:" or "updf:" (case-sensitive) is
//    dropped;
//  - the key runs to the next '=' (a ';' does not end it); an entry with no
//    '=' left in the string has no value and is ignored;
//  - white space after '=' is skipped; the value runs to the next ';' or
//    the end; spaces at its end are kept;
//  - "MediaSize" is stored as "PageSize" when its value is a media name or
//    a custom size of the tables in paper_tables.h (otherwise dropped);
//    "MediaPageRotation" is stored as "Orientation"; everything else as is.
int optionListParse(OptionList* list, const char* text);

// A malloc'd copy of the key's value, or null (absent key, no memory).
char* option_list_get_value(const OptionNode* head, const char* key);

// Replaces the value of an existing key or adds a node at the head:
// 0, or -1 when memory runs out (the list is then unchanged).
int optionListSet(OptionList* list, const char* key, const char* value);

// The option pairs handed to the plug-in: a copy of the list in reverse
// order, or null when the list is empty or memory runs out (*ok tells
// which). freeOptionPairs accepts null.
VkoefOptionPair* copyOptionPairs(const OptionList* list, bool* ok);
void freeOptionPairs(VkoefOptionPair* pairs);

#endif
