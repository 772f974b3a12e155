// The default display profile of a source profile, searched in a system
// profile folder that this program's folder code places in the build tree:
// the source's model first (when its private information is recent enough
// to carry one), then "Z000", then "Z" with three zero bytes; 1260 and an
// untouched descriptor when nothing matches.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../profile/tests/private_test_profiles.h"
#include "engine_fixture.h"
#include "legacy/legacy.h"

namespace {

using tw_test::Be;
using tw_test::sig;

const std::string kFolder = TW_LEGACY_TEST_SYSTEM_DIR;
constexpr uint32_t kBare = 0x5A000000;  // "Z" and three zero bytes

void put_be(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// A display profile of the given CMM type, maker and model.
std::vector<uint8_t> display(uint32_t model, uint32_t maker = sig("OSTR"),
                             uint32_t cmm = sig("OTVR")) {
  tw_test::ProfileShape s;
  s.tag(sig("wtpt"), Be().u32(sig("XYZ ")).u32(0).u32(0xF6D6).u32(0x10000).u32(0xD32D).bytes);
  std::vector<uint8_t> bytes = s.build();
  put_be(bytes, 4, cmm);
  put_be(bytes, 48, maker);
  put_be(bytes, 52, model);
  return bytes;
}

// A source profile whose private information (format version `version`)
// names `model`; version 0: no private information at all.
std::vector<uint8_t> source(uint32_t version, uint32_t model) {
  tw_test::ProfileShape s;
  s.tag(sig("wtpt"), Be().u32(sig("XYZ ")).u32(0).u32(0xF6D6).u32(0x10000).u32(0xD32D).bytes);
  if (version != 0) {
    Be info;
    info.u32(sig("zymI")).u32(0).u32(268).u32(version).u32(version);
    info.zeros(256 - 8).u32(model).zeros(8);
    s.tag(sig("zymI"), info.bytes);
  }
  return s.build();
}

class DefaultProfile : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    clear();
    ASSERT_EQ(mkdir(kFolder.c_str(), 0755), 0);
  }
  void TearDown() override {
    clear();
    EngineTest::TearDown();
  }
  static void clear() {
    const std::string command = "rm -rf '" + kFolder + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen((kFolder + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
};

TEST_F(DefaultProfile, ModelThenZ000ThenBareZ) {
  struct File {
    const char* name;
    uint32_t model, maker;
  };
  struct Row {
    const char* why;
    uint32_t version, model;
    std::vector<File> folder;
    int result;
    const char* found;  // file name, or null: the descriptor stays untouched
  } rows[] = {
      {"the source's own model first",
       0x01070000, sig("AB12"),
       {{"z000.icc", sig("Z000"), sig("OSTR")}, {"ab12.icc", sig("AB12"), sig("OSTR")}},
       zylOK, "ab12.icc"},
      {"no profile of that model: Z000",
       0x01070000, sig("AB12"),
       {{"bare.icc", kBare, sig("OSTR")}, {"z000.icc", sig("Z000"), sig("OSTR")}},
       zylOK, "z000.icc"},
      {"neither: Z and three zero bytes",
       0x01070000, sig("AB12"),
       {{"bare.icc", kBare, sig("OSTR")}},
       zylOK, "bare.icc"},
      {"private information older than 0x01060000 names no model: Z000 first",
       0x01050000, sig("AB12"),
       {{"ab12.icc", sig("AB12"), sig("OSTR")}, {"z000.icc", sig("Z000"), sig("OSTR")}},
       zylOK, "z000.icc"},
      {"no private information: Z000",
       0, 0,
       {{"ab12.icc", sig("AB12"), sig("OSTR")}, {"z000.icc", sig("Z000"), sig("OSTR")}},
       zylOK, "z000.icc"},
      {"only another maker's display profiles: 1260",
       0x01070000, sig("AB12"),
       {{"other.icc", sig("Z000"), sig("XXXX")}, {"other2.icc", sig("AB12"), sig("XXXX")}},
       zylErrNoProfile, nullptr},
      {"an empty folder: 1260", 0x01070000, sig("AB12"), {}, zylErrNoProfile, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    clear();
    ASSERT_EQ(mkdir(kFolder.c_str(), 0755), 0);
    for (const File& f : row.folder) write(f.name, display(f.model, f.maker));
    std::vector<uint8_t> src = source(row.version, row.model);
    zylProfileDescriptor from = tw_test::memory_descriptor(src);
    zylProfileDescriptor found;
    std::memset(&found, 0xA5, sizeof found);
    const long live = counting_.live;
    EXPECT_EQ(MV(GetDefaultProfileDesc)(words(), &from, &found), row.result);
    EXPECT_EQ(counting_.live, live);
    if (row.found != nullptr) {
      EXPECT_EQ(found.locationType, uint32_t(zylLocationFile));
      EXPECT_EQ(std::string(found.location.path), kFolder + row.found);
    } else {
      EXPECT_EQ(found.locationType, 0xA5A5A5A5u) << "untouched";
    }
  }
}

}  // namespace
