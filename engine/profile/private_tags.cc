// Private operation sequences, private data and PI tables. Readers fetch the
// directory first and then only the piece they deliver; every entry, every
// operation and every referenced table is checked against the bytes that
// are actually there before it is used, because all of it comes from the
// profile. Writers rebuild the whole tag and store it in one tag write.
#include "profile/private_tags.h"

#include <algorithm>
#include <cstring>

#include "profile/private_access.h"

namespace tw::profile {
namespace {

// Field offsets within directory entries.
constexpr uint32_t kSeqLengthField = 16;
// Data entries keep their length and offset near the start; sequence entries keep them after the
// key and three more words.
constexpr uint32_t kSeqOffsetField = 20;
constexpr uint32_t kDataLengthField = 4;
constexpr uint32_t kDataOffsetField = 8;

// Prefix read first to learn the entry count (head plus a little).
constexpr uint32_t kSequencePrefix = 40;
constexpr uint32_t kDataPrefix = 28;

// Referenced tables: byte offsets in lut tags.
constexpr uint64_t kLut8Tables = 48;
// lut16 tags hold their input and output entry counts as two 16-bit words at 48, so their tables
// begin four bytes later than lut8 tables.
constexpr uint64_t kLut16Counts = 48;
constexpr uint64_t kLut16Tables = 52;
constexpr uint32_t kMaxTableChannels = 4;

// Direction argument for MV(SwapSequence) when the bytes were read as the file stores them.
constexpr int kFromFileOrder = -1;

// Any entry size other than kSequenceEntrySize is laid out as a data entry.
uint32_t length_field(uint32_t entry_size) {
  return entry_size == kSequenceEntrySize ? kSeqLengthField : kDataLengthField;
}
uint32_t offset_field(uint32_t entry_size) {
  return entry_size == kSequenceEntrySize ? kSeqOffsetField : kDataOffsetField;
}

bool is_power_of_two(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// gridPoints^inputs, or false when it does not fit 64 bits.
bool grid_cells(uint32_t grid_points, uint32_t inputs, uint64_t* cells) {
  // Multiplies step by step so overflow is caught at any step. E.g. 17 grid points and 3 inputs
  // give 4913 cells; zero inputs give 1.
  uint64_t total = 1;
  for (uint32_t i = 0; i < inputs; ++i)
    if (__builtin_mul_overflow(total, uint64_t(grid_points), &total)) return false;
  *cells = total;
  return true;
}

}  // namespace

// Floor of log2(entries): 256 entries give 8 and 4096 give 12, while 0 or 1 give 0. The shift is
// done in 64 bits, so a large count does not overflow it.
uint32_t ReferencedTable::bits() const {
  uint32_t b = 0;
  while ((uint64_t(1) << (b + 1)) <= entries) ++b;
  return b;
}

// Builds a new directory tag from the old one with update.key's entry replaced or added. Old
// entries keep their order, an added entry goes last, and every block's data is packed in entry
// order right after the new directory. Nothing is allocated until every old entry is checked.
int rebuild_directory(zylContext* context, const uint8_t* old_tag, uint32_t old_size,
                      const DirectoryUpdate& update, Owned<uint8_t>* tag, uint32_t* size) {
  const uint32_t es = update.entry_size;
  const bool sequences = es == kSequenceEntrySize;
  // A null old tag, as when the tag is absent, is seen as empty.
  Bytes old = view(old_tag, old_tag ? old_size : 0);
  uint32_t count = 0;
  // A sequence tag of no more than its head counts as empty.
  if (old.size() > 0 && !(sequences && old.size() <= kDirectoryHead)) {
    // Only a data tag can get here shorter than its head, since a short sequence tag was taken as
    // empty above.
    if (old.size() < kDirectoryHead) return zylErrPrivateInfo;
    old.raw32(8, &count);
  }
  // Worked out in 64 bits so count times entry size cannot wrap.
  const uint64_t directory_end = kDirectoryHead + uint64_t(es) * count;
  // The whole directory must be present only when it has entries.
  if (count != 0 && !old.has(0, directory_end)) return zylErrPrivateInfo;
  uint64_t data_total = 0, replaced_length = 0;
  // found == count means the key has not been seen; only the first entry with the key is replaced.
  uint64_t found = count;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t entry = kDirectoryHead + uint64_t(es) * i;
    uint32_t key = old.host32(entry);
    uint32_t length = old.host32(entry + length_field(es));
    uint32_t offset = old.host32(entry + offset_field(es));
    // Data inside the directory or past the tag would be copied from bytes
    // that are not the entry's.
    if (offset < directory_end || !old.has(offset, length)) return zylErrPrivateInfo;
    // Sums 32-bit lengths in 64 bits, so many entries cannot wrap the total.
    data_total += length;
    if (found == count && key == update.key) {
      found = i;
      replaced_length = length;
    }
  }
  // Every directory read above lay inside the checked directory.
  if (!old.ok()) return zylErrPrivateInfo;
  // Entries whose data overlap claim more bytes than the tag holds.
  if (data_total > old.size() - std::min<uint64_t>(old.size(), directory_end))
    return zylErrPrivateInfo;
  // The key was absent, so the directory grows by one entry.
  const bool added = found == count;
  const uint64_t new_count = uint64_t(count) + (added ? 1 : 0);
  const uint64_t new_directory_end = kDirectoryHead + uint64_t(es) * new_count;
  // E.g. two old blocks totalling 30 bytes, where a 10-byte block is replaced by 25 bytes, leave
  // 30 - 10 + 25 = 45 data bytes after the new directory.
  const uint64_t new_size = new_directory_end + data_total - replaced_length + update.length;
  // The count and every offset are stored as 32-bit words, so a larger tag is refused.
  if (new_count > UINT32_MAX || new_size > UINT32_MAX) return zylErrBadArgument;

  Owned<uint8_t> block = ctx_new_array<uint8_t>(context, size_t(new_size));
  if (!block) return zylErrNoMemory;
  uint8_t* out = block.get();
  // The zero fill leaves the head's second word, and any entry word not set below, as zero.
  std::memset(out, 0, size_t(new_size));
  put_u32(out, update.type);
  put_u32(out + 8, uint32_t(new_count));
  // Data are appended from the end of the new directory, so every offset written lies at or past
  // it.
  uint64_t data_at = new_directory_end;
  // Sets an entry's length and new offset and copies its bytes, moving data_at on; a zero-length
  // block gets the current offset and copies nothing.
  auto place = [&](uint64_t entry, const uint8_t* data, uint32_t length) {
    put_u32(out + entry + length_field(es), length);
    put_u32(out + entry + offset_field(es), uint32_t(data_at));
    if (length != 0) std::memcpy(out + data_at, data, length);
    data_at += length;
  };
  // Sequence entries also carry a zero word, the operation count and the connection space at 4, 8
  // and 12; data entries carry only key, length and offset.
  auto fill_new = [&](uint64_t entry) {
    put_u32(out + entry, update.key);
    if (sequences) {
      put_u32(out + entry + 4, 0);
      put_u32(out + entry + 8, update.operation_count);
      put_u32(out + entry + 12, update.connection_space);
    }
    place(entry, update.data, update.length);
  };
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t entry = kDirectoryHead + uint64_t(es) * i;
    // The replaced entry keeps its place in the directory.
    if (i == found) {
      fill_new(entry);
      continue;
    }
    // Copies the old entry whole, then place overwrites its length and offset with the new packed
    // position.
    std::memcpy(out + entry, old.data() + entry, es);
    uint32_t length = old.host32(entry + length_field(es));
    place(entry, old.data() + old.host32(entry + offset_field(es)), length);
  }
  if (added) fill_new(kDirectoryHead + uint64_t(es) * count);
  *tag = std::move(block);
  *size = uint32_t(new_size);
  return zylOK;
}

// Looks up key in a directory block that may be shorter than the tag. The directory must lie
// inside the block and within tag_size. The matched entry's data must start past the directory and
// end within tag_size, since it is read later by a partial tag read. It returns absent when no
// entry matches and the first match otherwise.
int find_entry(const uint8_t* directory, uint32_t directory_size, uint32_t tag_size,
               uint32_t entry_size, uint32_t key, int absent, const uint8_t** entry) {
  Bytes dir = view(directory, directory_size);
  uint32_t count = 0;
  // A block too short to hold the count is malformed, not absent.
  if (!dir.raw32(8, &count)) return zylErrMalformed;
  const uint64_t directory_end = kDirectoryHead + uint64_t(entry_size) * count;
  if (!dir.has(0, directory_end) || directory_end > tag_size) return zylErrMalformed;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t at = kDirectoryHead + uint64_t(entry_size) * i;
    if (dir.host32(at) != key) continue;
    uint32_t length = dir.host32(at + length_field(entry_size));
    uint32_t offset = dir.host32(at + offset_field(entry_size));
    // dir.ok() confirms that every read of this entry lay inside the block.
    if (!dir.ok() || offset < directory_end || !fits(offset, length, tag_size))
      return zylErrMalformed;
    *entry = directory + at;
    return zylOK;
  }
  return absent;
}

// Walks the operations in order. Each has a kOperationHead-byte head, whose word at 8 is its
// parameter size, followed by those bytes. E.g. with sizes 4 and 8, operation 2 starts at 2 x
// kOperationHead + 12. Every head passed over, and the target's head, must lie inside length.
int operation_offset(const uint8_t* sequence, uint32_t length, uint32_t index, uint32_t* offset) {
  Bytes ops = view(sequence, length);
  uint64_t at = 0;
  for (uint32_t i = 0; i < index; ++i) {
    uint32_t size = 0;
    if (!ops.has(at, kOperationHead) || !ops.raw32(at + 8, &size)) return zylErrMalformed;
    // Stepping in 64 bits keeps a huge size from wrapping back into the sequence.
    at += kOperationHead + uint64_t(size);
  }
  if (!ops.has(at, kOperationHead)) return zylErrMalformed;
  *offset = uint32_t(at);
  return zylOK;
}

// Finds where one set of tables lies in a curve or lut tag, and its channels, entries and byte
// width. For a curve, the single channel's 16-bit entries start at 12. Any type other than 'curv'
// and 'mft2' is laid out as a lut8.
int locate_referenced_table(const uint8_t* tag, uint32_t size, uint32_t subkind,
                            ReferencedTable* table) {
  Bytes t = view(tag, size);
  uint32_t type = t.host32(0);
  ReferencedTable found;
  if (type == four_cc("curv")) {
    uint32_t count = 0;
    if (!t.raw32(8, &count)) return zylErrShortTag;
    found.channels = 1;
    // Only the low 16 bits of the count are used as the entry count.
    found.entries = count & 0xFFFF;
    found.width = 2;
    found.offset = 12;
  } else {
    const bool lut16 = type == four_cc("mft2");
    // The input, output and grid-point counts are single bytes at 8, 9 and 10.
    const uint32_t inputs = t.u8(8), outputs = t.u8(9), grid_points = t.u8(10);
    if (!t.has(0, lut16 ? kLut16Tables : kLut8Tables)) return zylErrShortTag;
    // Subkind 0 takes the input tables, one per input; any other subkind takes the output tables.
    found.channels = subkind == 0 ? inputs : outputs;
    if (found.channels > kMaxTableChannels || found.channels == 2) return zylErrNotImplemented;
    uint64_t cells = 0;
    // A grid of more than UINT32_MAX cells is reported as a short tag.
    if (!grid_cells(grid_points, inputs, &cells) || cells > UINT32_MAX) return zylErrShortTag;
    // E.g. 9 grid points, 3 inputs and 3 outputs give 729 cells and 2187 grid values.
    const uint64_t grid_values = cells * outputs;
    if (lut16) {
      uint16_t input_entries = 0, output_entries = 0;
      t.raw16(kLut16Counts, &input_entries);
      t.raw16(kLut16Counts + 2, &output_entries);
      found.width = 2;
      found.entries = subkind == 0 ? input_entries : output_entries;
      // lut16 output tables follow the input tables (inputs x input_entries values) and the grid,
      // all two bytes wide. E.g. 3 inputs of 256 entries with 2187 grid values: 52 + 2 x (768 +
      // 2187) = 5962.
      found.offset = subkind == 0 ? kLut16Tables
                                  : kLut16Tables + 2 * (uint64_t(inputs) * input_entries + grid_values);
    } else {
      found.width = 1;
      found.entries = 256;
      // lut8 tables always hold 256 one-byte entries, so the output tables start after inputs x
      // 256 input bytes and the grid bytes. E.g. 48 + 768 + 2187 = 3003.
      found.offset = subkind == 0 ? kLut8Tables : kLut8Tables + 256 * uint64_t(inputs) + grid_values;
    }
  }
  // The table users index by entry bits: any other count would be read with
  // the wrong number of entries.
  if (!is_power_of_two(found.entries)) return zylErrNotImplemented;
  // The size of all channels' tables together; e.g. 3 channels of 256 two-byte entries give 1536.
  found.bytes = uint64_t(found.channels) * found.entries * found.width;
  // The tables must lie wholly inside the tag, because the copy reads them from these bytes.
  if (!t.has(found.offset, found.bytes)) return zylErrShortTag;
  *table = found;
  return zylOK;
}

namespace {

// Head and directory of a directory tag, read without its data.
struct Directory {
  // Holds the head and the entries only; it is one byte larger than the directory.
  Owned<uint8_t> block{nullptr, ContextDeleter{}};
  // The number of directory bytes actually read.
  uint32_t block_size = 0;
  // The whole tag's size, which each entry's data range is checked against.
  uint32_t tag_size = 0;
  // Entry count taken from the head word at 8.
  uint32_t count = 0;
};

// Two reads: a short prefix to learn the entry count, then head plus count entries, reread from
// the start. It fails as malformed if the head is short, if the directory would run past the tag's
// end, or if fewer bytes arrive.
int load_directory(zylContext* context, zylProfile* profile, uint32_t signature,
                   uint32_t entry_size, uint32_t prefix, Directory* dir) {
  int result = tag_size(context, profile, signature, &dir->tag_size);
  if (result != zylOK) return result;
  // Sized by kSequencePrefix, the larger of the two prefixes that callers pass.
  uint8_t head[kSequencePrefix] = {};
  // A tag shorter than the prefix is read whole.
  uint32_t got = std::min(prefix, dir->tag_size);
  if (got != 0) {
    result = read_tag_start(context, profile, signature, head, &got);
    if (result != zylOK) return result;
  }
  if (got < kDirectoryHead) return zylErrMalformed;
  dir->count = load_u32(head + 8);
  // Worked out in 64 bits, so a huge count cannot wrap past the check against tag_size.
  const uint64_t need = kDirectoryHead + uint64_t(entry_size) * dir->count;
  if (need > dir->tag_size) return zylErrMalformed;
  // One byte more than the directory, so the block is never empty.
  dir->block = ctx_new_array<uint8_t>(context, size_t(need) + 1);
  if (!dir->block) return zylErrNoMemory;
  std::memset(dir->block.get(), 0, size_t(need) + 1);
  // The read is capped at the directory's size; the block's extra byte stays zero.
  uint32_t read = uint32_t(need);
  result = read_tag_start(context, profile, signature, dir->block.get(), &read);
  if (result != zylOK) return result;
  if (read < need) return zylErrMalformed;
  dir->block_size = read;
  return zylOK;
}

// Looks up sequence id in the 'zymP' directory and copies its entry out; an absent id gives
// zylErrSequenceNotFound.
int sequence_entry(zylContext* context, zylProfile* profile, uint32_t id,
                   zylPrivateSequenceEntry* entry) {
  Directory dir;
  int result =
      load_directory(context, profile, four_cc("zymP"), kSequenceEntrySize, kSequencePrefix, &dir);
  if (result != zylOK) return result;
  const uint8_t* found = nullptr;
  result = find_entry(dir.block.get(), dir.block_size, dir.tag_size, kSequenceEntrySize, id,
                      zylErrSequenceNotFound, &found);
  if (result != zylOK) return result;
  std::memcpy(entry, found, sizeof *entry);
  return zylOK;
}

// A null destination reports the sequence's length. Otherwise it copies up to *length bytes of the
// sequence and swaps them to host order when the read delivered file order.
int read_sequence(zylContext* context, zylProfile* profile, uint32_t id, void* destination,
                  uint32_t* length, uint32_t* connection_space) {
  zylPrivateSequenceEntry entry;
  int result = sequence_entry(context, profile, id, &entry);
  if (result != zylOK) return result;
  if (destination == nullptr) {
    *length = entry.length;
    return zylOK;
  }
  // connection_space is needed only when data are actually read.
  if (connection_space == nullptr) return zylErrBadArgument;
  uint32_t n = std::min(*length, entry.length);
  *connection_space = entry.connectionSpace;
  if (n != 0) {
    // n may shrink to what the tag layer delivered, and the swap below covers only those bytes.
    result = read_tag_part(context, profile, four_cc("zymP"), entry.offset, destination, &n);
    if (result != zylOK) return result;
  }
  *length = n;
  if (n != 0 && reads_file_order(profile)) {
    uint8_t* ops = static_cast<uint8_t*>(destination);
    MV(SwapSequence)(ops, entry.operationCount, n, kFromFileOrder, ops + n);
  }
  return zylOK;
}

// One operation of a sequence: its head, where it lies in the sequence and
// in the tag, and the sequence's entry.
struct OperationPlace {
  zylPrivateSequenceEntry entry{};
  zylOperationTag head{};
  // Offset of the operation's head from the sequence's start.
  uint32_t in_sequence = 0;
  // The same place measured from the tag's start, with the sequence's offset added.
  uint32_t in_tag = 0;
};

// Reads the whole sequence into a scratch block, walks to operation index and copies its head. The
// index is checked against the entry's operation count before any sequence bytes are read.
int find_operation(zylContext* context, zylProfile* profile, uint32_t id, uint32_t index,
                   OperationPlace* place) {
  int result = sequence_entry(context, profile, id, &place->entry);
  if (result != zylOK) return result;
  if (index >= place->entry.operationCount) return zylErrOperationIndex;
  uint32_t length = place->entry.length;
  Owned<uint8_t> ops = ctx_new_array<uint8_t>(context, length ? length : 1);
  if (!ops) return zylErrNoMemory;
  // At least one byte, so an empty sequence still gets a block.
  std::memset(ops.get(), 0, length ? length : 1);
  uint32_t space = 0;
  // read_sequence looks the entry up again and may deliver fewer bytes; length then holds what
  // arrived and bounds the walk below.
  result = read_sequence(context, profile, id, ops.get(), &length, &space);
  if (result != zylOK) return result;
  result = operation_offset(ops.get(), length, index, &place->in_sequence);
  if (result != zylOK) return result;
  // The head comes from host-order bytes, because read_sequence has already swapped any file-order
  // data.
  std::memcpy(&place->head, ops.get() + place->in_sequence, sizeof place->head);
  place->in_tag = place->entry.offset + place->in_sequence;
  return zylOK;
}

// The parameters follow the operation's head inside the sequence and are read straight from the
// tag at in_tag + kOperationHead.
int inline_parameters(zylContext* context, zylProfile* profile, const OperationPlace& place,
                      void* destination, uint32_t* length) {
  const uint32_t size = place.head.size;
  // Parameters the sequence does not hold are neither reported nor read: a
  // caller would size its buffer by them.
  if (!fits(uint64_t(place.in_sequence) + kOperationHead, size, place.entry.length))
    return zylErrMalformed;
  if (destination == nullptr) {
    *length = size;
    return zylOK;
  }
  // With no room or no parameters it succeeds without a read and leaves *length as it was.
  if (*length == 0 || size == 0) return zylOK;
  // The parameters' own size bounds the copy, whatever room the caller has.
  uint32_t n = std::min(*length, size);
  int result = read_tag_part(context, profile, four_cc("zymP"), place.in_tag + kOperationHead,
                             destination, &n);
  if (result != zylOK) return result;
  *length = n;
  // Swapped according to the operation's kind and subkind, over only the n bytes delivered.
  if (reads_file_order(profile)) {
    uint8_t* p = static_cast<uint8_t*>(destination);
    MV(SwapOperParms)(p, place.head.kind, place.head.subkind, n, p + n);
  }
  return zylOK;
}

// Delivers a table held in the tag that head.reference names: three shape bytes (channels, entry
// bits, byte width) followed by the tables as stored. A null destination reports the full size, 3
// plus the table bytes.
int referenced_table(zylContext* context, zylProfile* profile, const zylOperationTag& head,
                     void* destination, uint32_t* length) {
  uint8_t type_bytes[4] = {};
  uint32_t got = sizeof type_bytes;
  int result = read_tag_start(context, profile, head.reference, type_bytes, &got);
  if (result != zylOK) return result;
  // A tag shorter than four bytes gets type 0, which no accepted subkind matches.
  const uint32_t type = got == 4 ? load_u32(type_bytes) : 0;
  // Only kinds 2 and 6 may reference a table. Subkinds 0 and 1 need a lut tag and subkind 2 a
  // curve tag.
  if (head.kind != 2 && head.kind != 6) return zylErrPrivateTable;
  if (head.subkind <= 1 && type != four_cc("mft1") && type != four_cc("mft2"))
    return zylErrPrivateTableType;
  if (head.subkind > 2) return zylErrPrivateKind;
  if (head.subkind == 2 && type != four_cc("curv")) return zylErrPrivateTableType;
  Owned<uint8_t> tag(nullptr, ContextDeleter{context});
  uint32_t size = 0;
  // The whole referenced tag is read, because where its tables lie depends on its own counts.
  result = read_whole_tag(context, profile, head.reference, 0, &tag, &size);
  if (result != zylOK) return result;
  ReferencedTable table;
  result = locate_referenced_table(tag.get(), size, head.subkind, &table);
  if (result != zylOK) return result;
  const uint64_t total = 3 + table.bytes;
  if (destination == nullptr) {
    *length = uint32_t(total);
    return zylOK;
  }
  // Unlike inline parameters, the buffer must hold everything, the shape bytes and all the tables.
  if (*length < total) return zylErrBufferTooSmall;
  uint8_t* out = static_cast<uint8_t*>(destination);
  out[0] = uint8_t(table.channels);
  out[1] = uint8_t(table.bits());
  out[2] = uint8_t(table.width);
  // The *length stored next counts only the table bytes, three less than the size a null
  // destination reports.
  std::memcpy(out + 3, tag.get() + table.offset, size_t(table.bytes));
  *length = uint32_t(table.bytes);
  return zylOK;
}

// Shared by the private data and PI table readers. It finds key in a data-entry directory and
// copies up to *length bytes of its block. *delivered is the count copied, 0 for a size query, so
// a caller knows how much to swap.
int read_data_block(zylContext* context, zylProfile* profile, uint32_t signature, uint32_t key,
                    void* destination, uint32_t* length, bool empty_is_absent,
                    uint32_t* delivered) {
  Directory dir;
  int result = load_directory(context, profile, signature, kDataEntrySize, kDataPrefix, &dir);
  if (result != zylOK) return result;
  // With empty_is_absent, an empty directory returns zylErrTagNotFound before the lookup.
  if (empty_is_absent && dir.count == 0) return zylErrTagNotFound;
  const uint8_t* found = nullptr;
  result = find_entry(dir.block.get(), dir.block_size, dir.tag_size, kDataEntrySize, key,
                      zylErrTagNotFound, &found);
  if (result != zylOK) return result;
  zylPrivateDataEntry entry;
  std::memcpy(&entry, found, sizeof entry);
  *delivered = 0;
  if (destination == nullptr) {
    *length = entry.length;
    return zylOK;
  }
  // The copy is the smaller of the caller's room and the block's length.
  uint32_t n = std::min(*length, entry.length);
  if (n != 0) {
    result = read_tag_part(context, profile, signature, entry.offset, destination, &n);
    if (result != zylOK) return result;
  }
  *length = n;
  *delivered = n;
  return zylOK;
}

// Read-modify-write: the old tag, if any, is read whole, rebuilt with the update and stored with
// one tag write. Any read failure other than an absent tag stops the call before anything is
// written.
int write_directory(zylContext* context, zylProfile* profile, const DirectoryUpdate& update) {
  if (context == nullptr) return zylErrNoContext;
  // Null data is allowed only with length zero, which stores an empty block.
  if (profile == nullptr || (update.data == nullptr && update.length != 0)) return zylErrBadArgument;
  Owned<uint8_t> old(nullptr, ContextDeleter{context});
  uint32_t old_size = 0;
  int result = read_whole_tag(context, profile, update.type, 0, &old, &old_size);
  // On zylErrTagNotFound, old stays null and rebuild_directory starts an empty directory.
  if (result != zylOK && result != zylErrTagNotFound) return result;
  Owned<uint8_t> tag(nullptr, ContextDeleter{context});
  uint32_t size = 0;
  result = rebuild_directory(context, old.get(), old_size, update, &tag, &size);
  if (result != zylOK) return result;
  return write_tag(context, profile, update.type, tag.get(), size);
}

// Argument checks shared by the readers.
int check_reader(zylContext* context, zylProfile* profile, const void* out) {
  // out is the one pointer the reader must have: the entry, the head or the length.
  if (context == nullptr) return zylErrNoContext;
  if (profile == nullptr || out == nullptr) return zylErrBadArgument;
  return zylOK;
}

}  // namespace
}  // namespace tw::profile

using namespace tw::profile;
using tw::four_cc;

ZYL_API int ZYL_GetPrivateSequenceInfo(zylContext* context, zylProfile* profile, uint32_t id,
                                       zylPrivateSequenceEntry* entry) {
  int result = check_reader(context, profile, entry);
  return result != zylOK ? result : sequence_entry(context, profile, id, entry);
}

ZYL_API int ZYL_GetPrivateSequence(zylContext* context, zylProfile* profile, uint32_t id,
                                   void* destination, uint32_t* length,
                                   uint32_t* connectionSpace) {
  // Only length is required here; a null destination makes this a size query.
  int result = check_reader(context, profile, length);
  return result != zylOK ? result
                         : read_sequence(context, profile, id, destination, length, connectionSpace);
}

ZYL_API int ZYL_SetPrivateSequence(zylContext* context, zylProfile* profile, uint32_t id,
                                   uint32_t operationCount, uint32_t connectionSpace,
                                   const void* data, uint32_t length) {
  DirectoryUpdate update;
  update.type = four_cc("zymP");
  update.entry_size = kSequenceEntrySize;
  update.key = id;
  update.operation_count = operationCount;
  update.connection_space = connectionSpace;
  update.data = static_cast<const uint8_t*>(data);
  update.length = length;
  return write_directory(context, profile, update);
}

ZYL_API int ZYL_GetOperationInfo(zylContext* context, zylProfile* profile, uint32_t id,
                                 uint32_t index, zylOperationTag* head, uint32_t* position) {
  int result = check_reader(context, profile, head);
  if (result != zylOK) return result;
  // position receives the offset of the operation's head within the 'zymP' tag.
  if (position == nullptr) return zylErrBadArgument;
  OperationPlace place;
  result = find_operation(context, profile, id, index, &place);
  if (result != zylOK) return result;
  *head = place.head;
  *position = place.in_tag;
  return zylOK;
}

ZYL_API int ZYL_GetOperationParms(zylContext* context, zylProfile* profile, uint32_t id,
                                  uint32_t index, void* destination, uint32_t* length) {
  int result = check_reader(context, profile, length);
  if (result != zylOK) return result;
  OperationPlace place;
  result = find_operation(context, profile, id, index, &place);
  if (result != zylOK) return result;
  // A zero reference means the parameters lie inline after the head; otherwise it names the tag
  // that holds the table.
  if (place.head.reference == 0) return inline_parameters(context, profile, place, destination, length);
  return referenced_table(context, profile, place.head, destination, length);
}

ZYL_API int ZYL_GetPrivateData(zylContext* context, zylProfile* profile, uint32_t key,
                               void* destination, uint32_t* length) {
  // Private data are returned as stored, with no byte-order swap.
  int result = check_reader(context, profile, length);
  uint32_t delivered = 0;
  return result != zylOK ? result
                         : read_data_block(context, profile, four_cc("zymD"), key, destination,
                                           length, false, &delivered);
}

namespace {

// Adds or replaces the block `key` of a keyed-block tag ('zymD', 'zymT').
int write_data_block(zylContext* context, zylProfile* profile, uint32_t type, uint32_t key,
                     const void* data, uint32_t length) {
  DirectoryUpdate update;
  update.type = type;
  update.entry_size = kDataEntrySize;
  update.key = key;
  update.data = static_cast<const uint8_t*>(data);
  update.length = length;
  return write_directory(context, profile, update);
}

}  // namespace

ZYL_API int ZYL_SetPrivateData(zylContext* context, zylProfile* profile, uint32_t key,
                               const void* data, uint32_t length) {
  return write_data_block(context, profile, four_cc("zymD"), key, data, length);
}

ZYL_API int ZYL_GetPITable(zylContext* context, zylProfile* profile, uint32_t key,
                           void* destination, uint32_t* length) {
  int result = check_reader(context, profile, length);
  if (result != zylOK) return result;
  uint32_t delivered = 0;
  result = read_data_block(context, profile, four_cc("zymT"), key, destination, length, true,
                           &delivered);
  // Only the bytes delivered are swapped, and a size query delivers none.
  if (result == zylOK && delivered != 0 && reads_file_order(profile))
    MV(SwapPITable)(destination, delivered);
  return result;
}

ZYL_API int ZYL_SetPITable(zylContext* context, zylProfile* profile, uint32_t key,
                           const void* table, uint32_t length) {
  return write_data_block(context, profile, four_cc("zymT"), key, table, length);
}

ZYL_GLOBAL_FORM(GetPrivateSequenceInfo,
                (zylProfile * profile, uint32_t id, zylPrivateSequenceEntry* entry),
                (profile, id, entry))
ZYL_GLOBAL_FORM(GetPrivateSequence,
                (zylProfile * profile, uint32_t id, void* destination, uint32_t* length,
                 uint32_t* connectionSpace),
                (profile, id, destination, length, connectionSpace))
ZYL_GLOBAL_FORM(SetPrivateSequence,
                (zylProfile * profile, uint32_t id, uint32_t operationCount,
                 uint32_t connectionSpace, const void* data, uint32_t length),
                (profile, id, operationCount, connectionSpace, data, length))
ZYL_GLOBAL_FORM(GetOperationInfo,
                (zylProfile * profile, uint32_t id, uint32_t index, zylOperationTag* head,
                 uint32_t* position),
                (profile, id, index, head, position))
ZYL_GLOBAL_FORM(GetOperationParms,
                (zylProfile * profile, uint32_t id, uint32_t index, void* destination,
                 uint32_t* length),
                (profile, id, index, destination, length))
ZYL_GLOBAL_FORM(GetPrivateData,
                (zylProfile * profile, uint32_t key, void* destination, uint32_t* length),
                (profile, key, destination, length))
ZYL_GLOBAL_FORM(SetPrivateData,
                (zylProfile * profile, uint32_t key, const void* data, uint32_t length),
                (profile, key, data, length))
ZYL_GLOBAL_FORM(GetPITable,
                (zylProfile * profile, uint32_t key, void* destination, uint32_t* length),
                (profile, key, destination, length))
ZYL_GLOBAL_FORM(SetPITable,
                (zylProfile * profile, uint32_t key, const void* table, uint32_t length),
                (profile, key, table, length))
