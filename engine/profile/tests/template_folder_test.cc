// Template profiles, the profile sequence description, the numbered names
// and enumerators of the profile folder, and the display profile built from
// primaries. The system folder is redirected into the test's scratch
// folder by the context's fopen, so nothing is written outside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "corpus.h"
#include "engine_fixture.h"
#include "profile_test_util.h"
#include "profile/readers_internal.h"
#include "profile/template_profiles.h"
#include "zyl_private.h"
#include "zyl_profile_info.h"

namespace tw::profile::test {
namespace {


// Set by SetUp for each test; redirecting_fopen is a plain function pointer with no captures, so
// it reads them from here.
zylFopenProc g_inner_fopen = nullptr;
std::string g_system_folder;

// Rewrites any path that starts with TW_PROFILE_DIR so that it points into the test's own folder,
// then calls the context's original fopen. It works on a copy, so the caller's descriptor is
// unchanged.
zylFile* redirecting_fopen(zylContext* context, void* refcon, zylProfileDescriptor* where,
                           const char* mode) {
  zylProfileDescriptor copy = *where;
  const std::string path = where->location.path;
  const std::string prefix = TW_PROFILE_DIR;
  // rfind with position 0 matches only when the prefix is at the very start.
  if (path.rfind(prefix, 0) == 0) {
    std::string moved = g_system_folder + path.substr(prefix.size());
    // Zeroing the field first leaves the new name terminated when it is shorter than the old one;
    // the copy is capped at 255 bytes.
    std::memset(copy.location.path, 0, sizeof copy.location.path);
    std::memcpy(copy.location.path, moved.data(), std::min(moved.size(), size_t(255)));
  }
  return g_inner_fopen(context, refcon, &copy, mode);
}

void remove_tree(const std::string& dir) {
  std::string command = "rm -rf '" + dir + "'";
  // An ASSERT inside a void helper ends only the helper, not the calling test.
  ASSERT_EQ(std::system(command.c_str()), 0);
}

class TemplateTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // One folder per test name and per build, so runs of the legacy and C builds never share
    // files; the trailing slash matters because redirecting_fopen joins by plain concatenation.
    g_system_folder = scratch_dir() + "/sys_" + info->name() +
#if TW_LEGACY
                      "_legacy/";
#else
                      "_c/";
#endif
    // Clears anything left by an earlier run, so numbered names start from 000.
    remove_tree(g_system_folder);
    mkdir(g_system_folder.c_str(), 0755);
    // The original fopen is kept before the swap so that the redirect can pass every call on to
    // it.
    g_inner_fopen = context_->fopen;
    context_->fopen = redirecting_fopen;
  }
  std::vector<uint32_t> tag_order(zylProfile* p) {
    std::vector<uint32_t> out;
    // Signatures in the order they sit in the in-memory tag table.
    for (uint32_t i = 0; i < p->header->count; ++i) out.push_back(tag_table(p->header)[i].sig);
    return out;
  }
  ByteVec tag(zylProfile* p, uint32_t sig) {
    uint32_t size = 0;
    int result = ZYL_GetProfileTag(context_, p, nullptr, sig, &size);
    EXPECT_EQ(result, zylOK) << std::hex << sig;
    if (result != zylOK) return {};
    ByteVec out(size);
    EXPECT_EQ(ZYL_GetProfileTag(context_, p, out.data(), sig, &size), zylOK);
    return out;
  }
  static uint32_t host32(const ByteVec& b, size_t at) {
    uint32_t v = 0;
    // Reads in host order and gives 0 when the 4 bytes would run past the end, so a short tag
    // fails on its value instead of being read out of bounds.
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
  }
};

TEST_F(TemplateTest, SystemPathAndNumberedNames) {
  const std::string path = TW_PROFILE_DIR;
  char buffer[512];
  // A buffer exactly as long as the path leaves no room for its terminating zero.
  EXPECT_EQ(ZYL_GetSysProfilePath(context_, buffer, uint16_t(path.size())), zylErrBufferTooSmall);
  ASSERT_EQ(ZYL_GetSysProfilePath(context_, buffer, uint16_t(path.size() + 1)), zylOK);
  EXPECT_EQ(path, buffer);
  EXPECT_EQ(ZYL_GetSysProfilePath(nullptr, buffer, 100), zylErrNoContext);

  // These files take the first two numbers, so the next free name is 002 and the counter is left
  // at 2.
  write_file(g_system_folder + "000", {1});
  write_file(g_system_folder + "001", {1});
  char name[256];
  std::strcpy(name, TW_PROFILE_DIR);
  ASSERT_EQ(MV(GetExtension)(words(), name), zylOK);
  EXPECT_EQ(std::string(name), path + "002");
  EXPECT_EQ(context_->templateCounter, 2);
  context_->templateCounter = 1000;
  std::strcpy(name, TW_PROFILE_DIR);
  EXPECT_EQ(MV(GetExtension)(words(), name), zylErrFile);
}

TEST_F(TemplateTest, TemplatesCarryTheirTagsAndNeverShareAName) {
  // The non-null sentinel shows that a failed creation writes nullptr back.
  zylProfile* p = reinterpret_cast<zylProfile*>(1);
  EXPECT_EQ(ZYL_CreateTemplateProfile(context_, tw::four_cc("prtr"), tw::four_cc("CMYK"), &p), zylErrUnsupported);
  EXPECT_EQ(p, nullptr);

  zylProfile* rgb = nullptr;
  zylProfile* link = nullptr;
  ASSERT_EQ(ZYL_CreateTemplateProfile(context_, tw::four_cc("mntr"), tw::four_cc("RGB "), &rgb), zylOK);
  ASSERT_EQ(ZYL_CreateTemplateProfile(context_, tw::four_cc("link"), tw::four_cc("CMYK"), &link), zylOK);
  EXPECT_EQ(tag_order(rgb),
            (std::vector<uint32_t>{tw::four_cc("cprt"), tw::four_cc("desc"), tw::four_cc("rXYZ"), tw::four_cc("gXYZ"),
                                   tw::four_cc("bXYZ"), tw::four_cc("rTRC"), tw::four_cc("gTRC"), tw::four_cc("bTRC"),
                                   tw::four_cc("wtpt")}));
  EXPECT_EQ(tag_order(link), (std::vector<uint32_t>{tw::four_cc("cprt"), tw::four_cc("desc")}));
  ByteVec trc = tag(rgb, tw::four_cc("gTRC"));
  ASSERT_EQ(trc.size(), 16u);
  uint16_t gamma;
  // Bytes 12 and 13 of the curve tag hold its single value, compared in host order.
  std::memcpy(&gamma, trc.data() + 12, 2);
  EXPECT_EQ(gamma, 0x01CD);
  ByteVec rights = tag(rgb, tw::four_cc("cprt"));
  ASSERT_GE(rights.size(), 95u);
  EXPECT_NE(std::string(reinterpret_cast<char*>(rights.data() + 8)).find("20"), std::string::npos);
  // Two templates created before either is saved get different names.
  EXPECT_STRNE(rgb->descriptor.location.path, link->descriptor.location.path);

  for (zylProfile* made : {rgb, link}) {
    SCOPED_TRACE(made == rgb ? "rgb" : "link");
    zylProfileInfo h{};
    ASSERT_EQ(ZYL_GetProfileInfo(context_, made, &h), zylOK);
    EXPECT_EQ(h.version, 0x02100000u);
    EXPECT_EQ(h.magic, tw::four_cc("acsp"));
    EXPECT_EQ(h.illuminant[2], 0xD32D);
    ASSERT_EQ(ZYL_SaveProfile(context_, made), zylOK);
    // A link template is complete only once its table is added.
    EXPECT_EQ(ZYL_ValidateProfile(context_, made), made == rgb ? zylOK : zylErrMalformed);
  }
  // The descriptor still holds the system path; the prefix is swapped for the redirected folder to
  // find the real file.
  const std::string saved_rgb = g_system_folder + (rgb->descriptor.location.path + std::strlen(TW_PROFILE_DIR));
  ZYL_CloseProfile(context_, rgb);
  ZYL_CloseProfile(context_, link);
  // The two saves took the numbers 000 and 001 in the redirected folder.
  EXPECT_TRUE(file_exists(g_system_folder + "000"));
  EXPECT_TRUE(file_exists(g_system_folder + "001"));

  ScopedProfile reopened(context_, file_descriptor(saved_rgb), zylAccessRead);
  ASSERT_EQ(reopened.result, zylOK);
  ByteVec xyz = tag(reopened.profile, tw::four_cc("rXYZ"));
  ASSERT_EQ(xyz.size(), 20u);
  // s15Fixed16 with rounding: 0.4908 × 65536 + 0.5 = 32165.57, truncated to 32165.
  EXPECT_EQ(int32_t(host32(xyz, 8)), int32_t(0.4908 * 65536 + 0.5));
}

TEST_F(TemplateTest, FailedCreationLeavesNothing) {
  // Fails the n-th allocation for n from 1 to 59; the first n that lets creation succeed ends the
  // walk.
  for (int n = 1; n < 60; ++n) {
    SCOPED_TRACE(n);
    zylProfile* p = reinterpret_cast<zylProfile*>(1);
    fail_allocation_after(n);
    const int result = ZYL_CreateTemplateProfile(context_, tw::four_cc("mntr"), tw::four_cc("RGB "), &p);
    counting_.failAt = 0;
    if (result == zylOK) {
      ZYL_CloseProfile(context_, p);
      break;
    }
    EXPECT_EQ(result, zylErrNoMemory);
    EXPECT_EQ(p, nullptr);
    // Every failed attempt must free whatever it had allocated up to that point.
    EXPECT_EQ(counting_.live, base_live_);
  }
}

TEST_F(TemplateTest, BlackGenerationTables) {
  // A read-write profile with PI tables: one valid 8-bit table, one whose
  // input bits are out of range, one declaring more entries than it holds.
  zylProfile* p = nullptr;
  ASSERT_EQ(ZYL_CreateTemplateProfile(context_, tw::four_cc("link"), tw::four_cc("CMYK"), &p), zylOK);
  // Builds a 16-byte header (id at byte 0; bytes 8–11 are 1, input bits, 1, output bits) followed
  // by data bytes counting down from 255.
  auto pi = [](uint32_t id, uint8_t in_bits, uint8_t out_bits, size_t data) {
    ByteVec t(16 + data, 0);
    std::memcpy(t.data(), &id, 4);
    t[8] = 1, t[9] = in_bits, t[10] = 1, t[11] = out_bits;
    for (size_t i = 0; i < data; ++i) t[16 + i] = uint8_t(255 - i);
    return t;
  };
  // The short table has 9 input bits and 16-bit output: 512 entries of 2 bytes would need 1024
  // bytes, but only 256 are given.
  const ByteVec good = pi(3, 8, 8, 256), wide = pi(4, 20, 8, 256), short_data = pi(5, 9, 16, 256);
  ASSERT_EQ(ZYL_SetPITable(context_, p, 1, good.data(), uint32_t(good.size())), zylOK);
  ASSERT_EQ(ZYL_SetPITable(context_, p, 2, wide.data(), uint32_t(wide.size())), zylOK);
  ASSERT_EQ(ZYL_SetPITable(context_, p, 3, short_data.data(), uint32_t(short_data.size())), zylOK);
  unsigned char* table = nullptr;
  unsigned long entries = 0;
  unsigned short width = 0;
  ASSERT_EQ(MV(GetBgUcrTable)(words(), p, 3, 1, &table, &entries, &width), zylOK);
  EXPECT_EQ(entries, 256u);
  EXPECT_EQ(width, 1);
  // Data byte 10 is 255 - 10 = 245, so the returned table begins right after the 16-byte header.
  EXPECT_EQ(table[10], 245);
  tw::ctx_free(context_, table);
  EXPECT_EQ(MV(GetBgUcrTable)(words(), p, 4, 1, &table, &entries, &width), zylErrBadArgument);
  EXPECT_EQ(MV(GetBgUcrTable)(words(), p, 4, 2, &table, &entries, &width), zylErrMalformed);
  EXPECT_EQ(MV(GetBgUcrTable)(words(), p, 5, 3, &table, &entries, &width), zylErrMalformed);
  // A failed call also leaves the output pointer null.
  EXPECT_EQ(table, nullptr);
  ZYL_CloseProfile(context_, p);
}

TEST_F(TemplateTest, OutputTemplates) {
  zylProfile* p = nullptr;
  EXPECT_EQ(MV(CreateTemplateOutputProfile)(words(), tw::four_cc("mntr"), tw::four_cc("RGB "), &p, 0), zylErrUnsupported);
  ASSERT_EQ(MV(CreateTemplateOutputProfile)(words(), tw::four_cc("prtr"), tw::four_cc("CMYK"), &p, 0), zylOK);
  EXPECT_EQ(tag_order(p), (std::vector<uint32_t>{tw::four_cc("cprt"), tw::four_cc("desc"), tw::four_cc("wtpt")}));
  // The printer template uses Lab as its connection space.
  EXPECT_EQ(p->header->header.pcs, tw::four_cc("Lab "));
  ZYL_CloseProfile(context_, p);
}

TEST_F(TemplateTest, DescriptionTags) {
  uint32_t size = 0;
  ASSERT_EQ(MV(createProfileDescriptionTag)("0123456789", nullptr, &size), zylOK);
  // 123 = 90 fixed bytes + 11 ASCII bytes (ten digits and a zero) + 22 bytes for the same 11
  // characters in UTF-16.
  EXPECT_EQ(size, 123u);
  ByteVec t(size);
  ASSERT_EQ(MV(createProfileDescriptionTag)("0123456789", t.data(), &size), zylOK);
  EXPECT_EQ(host32(t, 8), 11u);
  // The UTF-16 count sits after the 12-byte head, the 11 ASCII bytes and the 4-byte language code.
  EXPECT_EQ(host32(t, 12 + 11 + 4), 11u);
  // UTF-16 text starts at byte 31; its first character '0' is in the second byte, 32.
  EXPECT_EQ(t[20 + 11 + 1], '0');
  // After the 22 UTF-16 bytes come a 2-byte script code and then a count byte of 11, followed by
  // the text.
  EXPECT_EQ(t[20 + 11 + 22 + 2], 11);
  EXPECT_EQ(t[20 + 11 + 22 + 3], '0');
  ASSERT_EQ(MV(createProfileDescriptionTag)("", nullptr, &size), zylOK);
  // An empty string keeps only its zero in ASCII and no UTF-16 characters: 90 + 1 = 91.
  EXPECT_EQ(size, 91u);
  t.assign(size, 0xEE);
  // A null text is filled into the 91 bytes sized for the empty string, with ASCII count 1 and
  // UTF-16 count 0.
  ASSERT_EQ(MV(createProfileDescriptionTag)(nullptr, t.data(), &size), zylOK);
  EXPECT_EQ(host32(t, 8), 1u);
  EXPECT_EQ(host32(t, 17), 0u);
  const std::string long_text(100, 'x');
  ASSERT_EQ(MV(createProfileDescriptionTag)(long_text.c_str(), nullptr, &size), zylOK);
  t.assign(size, 0xEE);
  ASSERT_EQ(MV(createProfileDescriptionTag)(long_text.c_str(), t.data(), &size), zylOK);
  // The script-code count byte sits just before the fixed 67-byte field, and long text is cut to
  // 67 bytes.
  EXPECT_EQ(t[size - 68], 67);
  EXPECT_EQ(MV(createProfileDescriptionTag)("x", nullptr, nullptr), zylErrBadArgument);
}

TEST_F(TemplateTest, SequenceDescription) {
  // Two version-2 profiles without descriptions; one with a 'tech' tag too
  // short for its word and a 'dmnd' whose count runs past the tag.
  ProfileShape plain;
  plain.tags = {{tw::four_cc("wtpt"), be32s({tw::four_cc("XYZ "), 0, 1, 2, 3})}};
  ProfileShape odd = plain;
  odd.tags.push_back({tw::four_cc("tech"), be32s({tw::four_cc("sig "), 0})});
  ByteVec desc = be32s({tw::four_cc("desc"), 0, 1000});
  for (char c : std::string("Maker")) desc.push_back(uint8_t(c));
  odd.tags.push_back({tw::four_cc("dmnd"), desc});
  ByteVec a = build_profile(plain), b = build_profile(odd);
  ProfileShape v4 = plain;
  v4.version = 0x04200000;
  v4.tags.push_back({tw::four_cc("dmdd"), be32s({tw::four_cc("text"), 0, 0x41424300})});
  ByteVec c = build_profile(v4);
  zylProfileDescriptor da = memory_descriptor(a.data(), false), db = memory_descriptor(b.data(), false),
                       dc = memory_descriptor(c.data(), false);
  ScopedProfile pa(context_, da, zylAccessRead), pb(context_, db, zylAccessRead),
      pc(context_, dc, zylAccessRead);
  ASSERT_EQ(pa.result, zylOK);
  ASSERT_EQ(pb.result, zylOK);
  ASSERT_EQ(pc.result, zylOK);
  zylProfile* two[2] = {pa.profile, pb.profile};
  void* block = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(MV(createProfileSequenceDescTag)(words(), two, 2, &block, &size), zylOK);
  ByteVec got(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
  tw::ctx_free(context_, block);
  // The description holding "Maker" is 90 fixed bytes plus 6 ASCII and 12 UTF-16 bytes.
  const size_t maker = 90 + 3 * 6;
  EXPECT_EQ(size, 36 + 48 + 3 * 91 + maker);
  EXPECT_EQ(host32(got, 0), tw::four_cc("pseq"));
  EXPECT_EQ(host32(got, 8), 2u);
  EXPECT_EQ(host32(got, 12), 0x30313233u);      // manufacturer as built
  EXPECT_EQ(host32(got, 12 + 16), 0u);          // no technology
  // After the 12-byte head, the first record has 20 bytes of fields and two empty 91-byte
  // descriptions.
  const size_t second = 12 + 20 + 2 * 91;
  EXPECT_EQ(host32(got, second + 16), 0u);      // 'tech' too short for its word
  // The 'dmnd' tag claims 1000 characters, but the count is bounded by the tag's real end: five
  // letters and a zero.
  EXPECT_EQ(host32(got, second + 20 + 8), 6u);  // "Maker" and its zero, bounded by the tag
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got.data() + second + 32)), "Maker");

  zylProfile* mixed[2] = {pa.profile, pc.profile};
  // Mixing a version-2 and a version-4 profile is refused, and both outputs are cleared.
  EXPECT_EQ(MV(createProfileSequenceDescTag)(words(), mixed, 2, &block, &size), zylErrMalformed);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(size, 0u);
  std::vector<zylProfile*> many(33, pa.profile);
  EXPECT_EQ(MV(createProfileSequenceDescTag)(words(), many.data(), 33, &block, &size), zylErrCancelled);
}

TEST_F(TemplateTest, FolderEnumeration) {
  const std::string dir = g_system_folder + "scan/";
  mkdir(dir.c_str(), 0755);
  ProfileShape shape;
  shape.tags = {{tw::four_cc("wtpt"), be32s({tw::four_cc("XYZ "), 0, 1, 2, 3})}};
  ByteVec profile = build_profile(shape);
  write_file(dir + "one.icc", profile);
  // Byte 52 of the header begins the model field, so only two.icc has a model starting with 'Z'.
  profile[52] = 'Z';  // model 'Z...'
  write_file(dir + "two.icc", profile);
  write_file(dir + "notes.txt", ByteVec(200, 'a'));
  write_file(dir + "empty", {});
  mkdir((dir + "folder").c_str(), 0755);
  // A link to a profile counts as a profile, while the text file, the empty file and the folder do
  // not.
  ASSERT_EQ(symlink((dir + "one.icc").c_str(), (dir + "link.icc").c_str()), 0);

  zylProfileEnumerator* e = nullptr;
  ASSERT_EQ(ZYL_GetProfileEnumerator(context_, &e, dir.c_str()), zylOK);
  uint32_t index = 0;
  // Index 0 with no descriptor returns the count; descriptors are then fetched by index from 1.
  ASSERT_EQ(ZYL_GetProfileDescriptor(context_, e, &index, nullptr), zylOK);
  EXPECT_EQ(index, 3u);
  std::set<std::string> names;
  for (uint32_t i = 1; i <= 3; ++i) {
    zylProfileDescriptor d;
    index = i;
    ASSERT_EQ(ZYL_GetProfileDescriptor(context_, e, &index, &d), zylOK);
    EXPECT_EQ(d.accessMode, uint32_t(zylAccessRead));
    EXPECT_EQ(d.version, ZYL_DESCRIPTOR_VERSION);
    names.insert(d.location.path);
  }
  EXPECT_EQ(names, (std::set<std::string>{dir + "one.icc", dir + "two.icc", dir + "link.icc"}));
  index = 4;
  zylProfileDescriptor d;
  // The indices run from 1 to 3, so 4 is past the end.
  EXPECT_EQ(ZYL_GetProfileDescriptor(context_, e, &index, &d), zylErrBadArgument);

  zylProfileFilter all;
  all.version = 1;
  // An all-ones filter matches every profile in the list.
  all.cmmType = all.profileClass = all.manufacturer = all.model = 0xFFFFFFFFu;
  std::memset(all.attributes, 0xFF, 8);
  index = 0;
  ASSERT_EQ(ZYL_GetProfileSpecificDescriptor(context_, e, &index, &all, nullptr), zylOK);
  EXPECT_EQ(index, 3u);
#if !TW_LEGACY  // the extended search is left out of the legacy build
  zylProfileFilter z = all;
  z.model = tw::four_cc("Z***");
  index = 0;
  // Only two.icc matches this model, so the count is 1 and index 1 names it.
  ASSERT_EQ(ZYL_GetProfileSpecificDescriptorExt(context_, e, &index, &z, 0, nullptr), zylOK);
  EXPECT_EQ(index, 1u);
  index = 1;
  ASSERT_EQ(ZYL_GetProfileSpecificDescriptorExt(context_, e, &index, &z, 0, &d), zylOK);
  EXPECT_EQ(std::string(d.location.path), dir + "two.icc");
#endif
  zylProfileFilter printers = all;
  printers.profileClass = tw::four_cc("prtr");
  index = 7;
  // No profile is a printer, so the count 0 overwrites the 7 passed in.
  ASSERT_EQ(ZYL_GetProfileSpecificDescriptor(context_, e, &index, &printers, nullptr), zylOK);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(ZYL_GetProfileSpecificDescriptor(context_, e, nullptr, &printers, &d), zylErrNoProfile);
  all.version = 2;
  EXPECT_EQ(ZYL_GetProfileSpecificDescriptor(context_, e, &index, &all, &d), zylErrNotImplemented);
  EXPECT_EQ(ZYL_DisposeProfileEnumerator(context_, e), zylOK);

  // The sentinel shows that a failed enumeration sets the enumerator back to null.
  e = reinterpret_cast<zylProfileEnumerator*>(1);
  EXPECT_EQ(ZYL_GetProfileEnumerator(context_, &e, (dir + "folder/").c_str()), zylErrNoProfile);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(ZYL_GetProfileEnumerator(context_, &e, (dir + "missing/").c_str()), zylErrFile);
  // A folder whose entries' full names do not fit a descriptor lists none.
  std::string deep = dir;
  while (deep.size() < 250) deep += "d";
  deep += "/";
  mkdir(deep.c_str(), 0755);
  write_file(deep + "profile.icc", build_profile(shape));
  EXPECT_EQ(ZYL_GetProfileEnumerator(context_, &e, deep.c_str()), zylErrNoProfile);
}

TEST_F(TemplateTest, DisplayProfileFromPrimaries) {
  zylMonitorRecord record{};
  // XYZ primaries (sums far from 1) are taken as they stand.
  const double xyz[9] = {0.4361, 0.2225, 0.0139, 0.3851, 0.7169, 0.0971, 0.1431, 0.0606, 0.7141};
  // Values are scaled by 2^30 and then by 1.5, so the components do not sum to 1 and are used as
  // XYZ.
  for (int i = 0; i < 9; ++i) record.primaries[i] = int32_t(xyz[i] * 1073741824.0 * 1.5);
  record.gammas[0] = record.gammas[1] = record.gammas[2] = 0x00023333;
  const zylProfileDescriptor where = display_descriptor(&record);
  zylProfile* p = nullptr;
  zylProfileDescriptor redirected;
  bool redirect = true;
  ASSERT_EQ(open_display_profile(context_, where, &p, &redirected, &redirect), zylOK);
  EXPECT_FALSE(redirect);
  ByteVec g = tag(p, tw::four_cc("gXYZ"));
  // The shift by 14 turns the 2^30 scale into s15Fixed16's 2^16.
  EXPECT_EQ(int32_t(host32(g, 8)), record.primaries[3] >> 14);
  EXPECT_EQ(int32_t(host32(g, 16)), record.primaries[5] >> 14);
  ByteVec trc = tag(p, tw::four_cc("bTRC"));
  uint16_t gamma;
  std::memcpy(&gamma, trc.data() + 12, 2);
  // The 16.16 gamma 0x00023333 shifted right by 8 gives the 8.8 value 0x0233, about 2.2.
  EXPECT_EQ(gamma, 0x0233);
  ZYL_CloseProfile(context_, p);

  // sRGB chromaticities: colorants summing to the D50 white.
  const double xy[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
  for (int j = 0; j < 3; ++j) {
    // Here x, y and z = 1 - x - y sum to 1 at scale 2^30, so they are treated as chromaticities.
    record.primaries[3 * j] = int32_t(xy[j][0] * 1073741824.0);
    record.primaries[3 * j + 1] = int32_t(xy[j][1] * 1073741824.0);
    record.primaries[3 * j + 2] = int32_t((1 - xy[j][0] - xy[j][1]) * 1073741824.0);
  }
  ASSERT_EQ(open_display_profile(context_, where, &p, &redirected, &redirect), zylOK);
  int64_t sums[3] = {};
  for (uint32_t s : {tw::four_cc("rXYZ"), tw::four_cc("gXYZ"), tw::four_cc("bXYZ")}) {
    ByteVec t = tag(p, s);
    for (int r = 0; r < 3; ++r) sums[r] += int32_t(host32(t, 8 + 4 * r));
  }
  // The colorant sums must match the D50 white (0.9642, 1, 0.8249) to within 3 units of 1/65536.
  EXPECT_NEAR(sums[0], 0.9642 * 65536, 3);
  EXPECT_NEAR(sums[1], 65536, 3);
  EXPECT_NEAR(sums[2], 0.8249 * 65536, 3);
  ByteVec w = tag(p, tw::four_cc("wtpt"));
  EXPECT_EQ(int32_t(host32(w, 8)), sums[0]);
  EXPECT_EQ(int32_t(host32(w, 12)), sums[1]);
  ZYL_CloseProfile(context_, p);

  // A named file turns the location into that file; a name that does not
  // end within its field is refused.
  std::strcpy(record.name, "/some/display.icc");
  // A named file opens no profile: redirect is set and the descriptor points to that file.
  ASSERT_EQ(open_display_profile(context_, where, &p, &redirected, &redirect), zylOK);
  EXPECT_TRUE(redirect);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(redirected.locationType, uint32_t(zylLocationFile));
  EXPECT_STREQ(redirected.location.path, "/some/display.icc");
  // With no zero anywhere in the name field, the name has no end and is refused.
  std::memset(record.name, 'n', sizeof record.name);
  EXPECT_EQ(open_display_profile(context_, where, &p, &redirected, &redirect), zylErrLocation);
}

}  // namespace
}  // namespace tw::profile::test
