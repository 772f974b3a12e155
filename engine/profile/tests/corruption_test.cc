// Hostile profiles: every corpus profile cut short at many lengths, and its
// tag count, offsets and sizes rewritten with huge, overlapping and
// out-of-range values. Opening, reading every tag and saving must give
// result codes only: no crash, no read outside the data (the blocks are
// exactly as long as the data, under AddressSanitizer), no leak.
#include <gtest/gtest.h>

#include <memory>

#include "engine_fixture.h"
#include "outside_data.h"
#include "profile_test_util.h"

namespace {

using namespace tw::profile::test;

class Corruption : public EngineTest {
 protected:
  // Opens a copy of exactly `bytes` (its size word set to the length, as a
  // caller's block must be) in both modes and reads everything there is.
  void exercise(const ByteVec& bytes, bool save) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size() ? bytes.size() : 1]);
    if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
    if (bytes.size() >= 4) {
      uint32_t n = uint32_t(bytes.size());
      uint8_t be[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
      std::memcpy(block.get(), be, 4);
    }
    if (bytes.size() < 4) return;  // a block cannot even say how long it is
    for (uint32_t mode : {1u, 3u}) {
      zylProfileDescriptor where = memory_descriptor(block.get(), false);
      zylProfile* profile = reinterpret_cast<zylProfile*>(0x10);
      int r = ZYL_OpenProfile(context_, &where, &profile, mode);
      if (r != zylOK) {
        EXPECT_EQ(profile, nullptr);
        EXPECT_TRUE(r == zylErrMalformed || r == zylErrVersion || r == zylErrPrivateInfo) << r;
        continue;
      }
      std::vector<TagBytes> tags;
      read_all_tags(context_, profile, &tags);
      if (save && mode == 3) {
        zylProfileDescriptor out = file_descriptor(scratch_dir() + "/corrupt_out.icc");
        ZYL_SaveProfileAs(context_, profile, &out);
      }
      ZYL_CloseProfile(context_, profile);
    }
    EXPECT_EQ(counting_.live, base_live_);
  }
};

TEST_F(Corruption, TruncatedProfiles) {
  auto paths = corpus_paths();
  TW_REQUIRE_OUTSIDE_DATA(!paths.empty() && tw_test::icc_corpus_installed(), "no ICC corpus installed");
  for (const std::string& source : paths) {
    SCOPED_TRACE(source);
    ByteVec file = read_file(source);
    std::vector<size_t> lengths;
    for (size_t n = 0; n < std::min<size_t>(file.size(), 400); n += 3) lengths.push_back(n);
    for (size_t k = 1; k < 24; ++k) lengths.push_back(file.size() * k / 24);
    for (const auto& e : file_table(file)) {
      lengths.push_back(e.offset + e.size / 2);
      if (e.offset + e.size > 0) lengths.push_back(e.offset + e.size - 1);
    }
    for (size_t n : lengths) {
      if (n > file.size()) continue;
      SCOPED_TRACE(n);
      exercise(ByteVec(file.begin(), file.begin() + n), false);
      if (HasFailure()) return;
    }
    // The same through a real, truncated file.
    std::string path = scratch_dir() + "/truncated.icc";
    for (size_t n : {size_t(0), size_t(100), size_t(131), size_t(140), file.size() / 2, file.size() - 1}) {
      SCOPED_TRACE(n);
      write_file(path, ByteVec(file.begin(), file.begin() + std::min(n, file.size())));
      for (uint32_t mode : {1u, 3u}) {
        ScopedProfile p(context_, file_descriptor(path), mode);
        if (p.result != zylOK) {
          EXPECT_TRUE(p.result == zylErrMalformed || p.result == zylErrFile) << p.result;
          continue;
        }
        std::vector<TagBytes> tags;
        read_all_tags(context_, p.profile, &tags);
      }
    }
  }
}

TEST_F(Corruption, RewrittenTagTables) {
  auto paths = corpus_paths();
  TW_REQUIRE_OUTSIDE_DATA(!paths.empty() && tw_test::icc_corpus_installed(), "no ICC corpus installed");
  for (const std::string& source : paths) {
    SCOPED_TRACE(source);
    ByteVec file = read_file(source);
    auto table = file_table(file);
    if (table.empty()) continue;
    const uint32_t size = uint32_t(file.size());
    const uint32_t header_length = 132 + 12 * uint32_t(table.size());
    auto put = [](ByteVec& p, size_t at, uint32_t v) {
      p[at] = uint8_t(v >> 24);
      p[at + 1] = uint8_t(v >> 16);
      p[at + 2] = uint8_t(v >> 8);
      p[at + 3] = uint8_t(v);
    };
    // Tag counts.
    for (uint32_t count : {0xFFFFFFFFu, 0x80000000u, 0x15555556u, uint32_t(table.size() + 1),
                           (size - 132) / 12, (size - 132) / 12 + 1}) {
      SCOPED_TRACE(count);
      ByteVec p = file;
      put(p, 128, count);
      exercise(p, false);
    }
    // Offsets and sizes of the first and last entries.
    for (size_t which : {size_t(0), table.size() - 1}) {
      const size_t entry = 132 + 12 * which;
      const TableEntry& other = table[which == 0 ? table.size() - 1 : 0];
      const uint32_t offsets[] = {0, 0xFFFFFFFFu, 0xFFFFFFF0u, size, size - 1, header_length - 1,
                                  other.offset + 1, other.offset, 0x80000000u};
      const uint32_t sizes[] = {0, 1, 3, 0xFFFFFFFFu, 0xFFFFFFFCu, size, other.size + 4, 10, 11};
      for (uint32_t off : offsets) {
        SCOPED_TRACE("offset " + std::to_string(off));
        ByteVec p = file;
        put(p, entry + 4, off);
        exercise(p, true);
      }
      for (uint32_t sz : sizes) {
        SCOPED_TRACE("size " + std::to_string(sz));
        ByteVec p = file;
        put(p, entry + 8, sz);
        exercise(p, true);
        // A small size at the tag's own offset: short tags of every type.
        ByteVec q = file;
        put(q, entry + 8, sz & 0xFF);
        exercise(q, true);
      }
      if (HasFailure()) return;
    }
  }
  std::remove((scratch_dir() + "/corrupt_out.icc.zylsave~").c_str());
}

}  // namespace
