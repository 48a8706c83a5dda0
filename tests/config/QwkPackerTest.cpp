// The packer of QWK packets: the line QwkPacker names, else the line named
// Zip, else the first that runs zip (or 7z told -tzip).
#include <gtest/gtest.h>

#include "config/SiteConfig.h"
#include "harness/TempDir.h"

namespace {

TEST(QwkPacker, TheNamedLineElseTheZipLine) {
  struct Case {
    const char* config;
    unsigned index;  // 0 = none
  } cases[] = {
      {"Packer Tar tar MAIL.TAR _-rf_%a_%f\nPacker Zip zip MAIL.ZIP _-q_-j_%a_%f\n", 2},
      {"Packer Fast /usr/bin/zip MAIL.ZIP _-q_-1_%a_%f\nPacker Zip zip MAIL.ZIP _-q_-j_%a_%f\n", 2},
      {"Packer Fast /usr/bin/zip MAIL.ZIP _-q_-1_%a_%f\nPacker Tar tar MAIL.TAR _-rf_%a_%f\n", 1},
      // The line named Zip is taken at its word; what it makes is looked at.
      {"Packer Zip tar MAIL.TAR _-rf_%a_%f\n", 1},
      {"Packer Tar tar MAIL.TAR _-rf_%a_%f\nPacker Arj arj MAIL.ARJ _a_%a_%f\nPacker 7-Zip 7z MAIL.7Z "
       "_a_%a_%f\n",
       0},
      {"Packer 7-Zip 7z MAIL.ZIP _a_-tzip_%a_%f\n", 1},
      {"Packer Zip zip MAIL.ZIP _-q_%a_%f\nPacker Store_Zip zip MAIL.ZIP _-0_%a_%f\nQwkPacker store_zip\n",
       2},
      // The sysop's own choice stands; what it makes is looked at after.
      {"QwkPacker Tar\nPacker Zip zip MAIL.ZIP _-q_%a_%f\nPacker Tar tar MAIL.TAR _-rf_%a_%f\n", 2},
      {"QwkPacker Nothing\nPacker Zip zip MAIL.ZIP _-q_%a_%f\n", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    TempDir dir;
    WriteWholeFile(dir / "Ruckpak.cfg", c.config);
    SetSiteConfig(SiteConfig{});
    ResetSiteConfig();
    ReadSiteConfig(dir / "Ruckpak.cfg");
    EXPECT_EQ(QwkPackerIndex(), c.index);
    EXPECT_EQ(QwkPackerEntry(), c.index == 0 ? nullptr : &Site().packers[c.index - 1]);
  }
}

}  // namespace
