// The site keywords of reply packets: the receive and extract templates of a
// protocol and a packer by name, the size limits and the echo texts.
#include <gtest/gtest.h>

#include "config/SiteConfig.h"
#include "harness/TempDir.h"

namespace {

void ReadText(const std::string& text) {
  TempDir dir;
  WriteWholeFile(dir / "Ruckpak.cfg", text);
  SetSiteConfig(SiteConfig{});
  ResetSiteConfig();
  ReadSiteConfig(dir / "Ruckpak.cfg");
}

TEST(ReplyConfig, ReceiveAndExtractLinesJoinTheEntryOfTheirName) {
  ReadText(
      "Protos Zmodem sz _-q_%a_<&%p_>&%p\n"
      "Protos Big_Zmodem sz _-q_%a\n"
      "Packer Zip zip MAIL.ZIP _-q_-j_%a_%f\n"
      "Receive big_zmodem rz _-q_-R_<&%p_>&%p\n"
      "Extract ZIP unzip _-qq_-j_%a_%f\n"
      "Receive Kermit kermit _-r\n"
      "Extract Zip unzip\n");
  ASSERT_EQ(Site().protocols.size(), 2u);
  EXPECT_EQ(Site().protocols[0].receiveProgram, "");
  EXPECT_EQ(Site().protocols[1].receiveProgram, "rz");
  EXPECT_EQ(Site().protocols[1].receiveArguments, " -q -R <&%p >&%p");
  ASSERT_EQ(Site().packers.size(), 1u);
  // The line with too few words leaves the earlier template.
  EXPECT_EQ(Site().packers[0].extractProgram, "unzip");
  EXPECT_EQ(Site().packers[0].extractArguments, " -qq -j %a %f");
}

TEST(ReplyConfig, LimitsAddressAndEchoTexts) {
  ReadText(
      "MaxRepSize 64\nMaxRepUnpacked 0\nNetAddress 2:250/10.3\nOrigin  The Quiet Harbour  \n"
      "TearLine My Tear 2\nEchoTossLog /var/max/echotoss.log\nMaxReplies 40\n");
  EXPECT_EQ(Site().maxReplies, 40u);
  EXPECT_EQ(Site().netmailPrivilege, -1);  // the netmail area's own rule
  EXPECT_EQ(Site().maxReplyPacketBytes, 64u * 1024);
  EXPECT_EQ(Site().maxReplyUnpackedBytes, 2048u * 1024);  // 0 keeps the default
  EXPECT_EQ(Site().netAddress, "2:250/10.3");
  EXPECT_EQ(Site().originText, "The Quiet Harbour");
  EXPECT_EQ(Site().tearLine, "My Tear 2");
  EXPECT_EQ(Site().echoTossLog, "/var/max/echotoss.log");
  ReadText("Origin " + std::string(70, 'o') + "\n");
  EXPECT_EQ(Site().originText, std::string(60, 'o'));
  EXPECT_EQ(Site().tearLine, "Ruckpak 1.00");
  ReadText("MaxReplies 0\n");
  EXPECT_EQ(Site().maxReplies, 500u);  // no packet posts without end
  ReadText("NetmailPrivilege 0\n");
  EXPECT_EQ(Site().netmailPrivilege, 0);
}

}  // namespace
