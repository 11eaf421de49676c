// Committing the OSC output fields of the preferences window.
#include <arpa/inet.h>

#include <string>
#include <vector>

#include "prefs_fixture.h"
#include "sources/osc/osc_out.h"
#include "platform/alert_table.h"

namespace zm::test {
namespace {

class PrefsOSCTest : public PrefsFixture {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    SetDefaultPrefValues();
  }
  FakeAlertPresenter alerts_;
  ScopedAlertPresenter scope_{&alerts_};
};

TEST_F(PrefsOSCTest, NameAndAddressFieldsKeep31Characters) {
  hooks_.texts[401] = std::string(40, 'n');
  gOSCNameEdit = 2;
  gConfigChanged = 0;
  ChangeOSCPortName(2);
  EXPECT_EQ(std::string(PrefList.PrefOSClient1Name), std::string(31, 'n'));
  EXPECT_EQ(hooks_.texts[401], std::string(31, 'n'));
  EXPECT_EQ(gOSCNameEdit, 0);
  EXPECT_EQ(gConfigChanged, 1);

  hooks_.texts[413] = "192.168.1.20";
  SetOSCPortAdress(14);
  EXPECT_EQ(std::string(PrefList.PrefOSCAdress3Name), "192.168.1.20");

  // "|" would break the package files: refused, the field shows the stored text again.
  hooks_.texts[400] = "a|b";
  ChangeOSCPortName(1);
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(alerts_.shown[0].title, "The | character is not allowed!");
  EXPECT_EQ(std::string(PrefList.PrefOSCLocalName), "localhost");
  EXPECT_EQ(hooks_.texts[400], "localhost");

  // Field numbers outside the table change nothing.
  hooks_.texts[399] = "x";
  ChangeOSCPortName(0);
  SetOSCPortAdress(16);
  EXPECT_EQ(std::string(PrefList.PrefOSCLocalName), "localhost");
}

TEST_F(PrefsOSCTest, PortFieldsTakeTheLeadingDigits) {
  struct {
    const char* text;
    int32_t port;
    const char* shown;
  } cases[] = {{"9000", 9000, "9000"}, {"abc", 0, "0"}, {"12ab", 12, "12"}, {"70000", 0, "0"}};
  for (const auto& c : cases) {
    hooks_.texts[421] = c.text;
    SetOSCPortID(22);
    EXPECT_EQ(PrefList.PrefOSClient1Port, c.port) << c.text;
    EXPECT_EQ(hooks_.texts[421], c.shown);
  }
  hooks_.texts[502] = "7001";
  SetOSCPortID(103);
  EXPECT_EQ(PrefList.PrefOSCInPort, 7001);
}

TEST_F(PrefsOSCTest, ApplyingTheFieldsRepointsTheSendersAndNamesThePopup) {
  hooks_.texts[400] = "Here";
  hooks_.texts[411] = "127.0.0.1";
  hooks_.texts[420] = "9100";
  hooks_.texts[421] = "9101";
  for (int c : {401, 402, 403, 404}) hooks_.texts[c] = "c";
  for (int c : {412, 413, 414}) hooks_.texts[c] = "127.0.0.1";
  for (int c : {422, 423, 424}) hooks_.texts[c] = "9102";
  SetOSCOutPorts();
  EXPECT_EQ(hooks_.oscPopup[0], "Here");
  EXPECT_EQ(ntohs(gOSCLocal.dest().sin_port), 9100);
  EXPECT_EQ(gOSClient1.host(), "127.0.0.1");
  EXPECT_EQ(ntohs(gOSClient1.dest().sin_port), 9101);
  EXPECT_TRUE(gOSClient1.isOpen());
  EXPECT_FALSE(gDontRun.load());
}

// A slow name server must not hold the tick: names are resolved before the engine pauses, and
// the senders take the resolved destinations.
std::vector<bool> gPausedWhileResolving;
bool RecordingResolver(const std::string& host, in_addr* out) {
  gPausedWhileResolving.push_back(gDontRun.load());
  if (host != "mixer.studio") return false;
  return inet_pton(AF_INET, "127.0.0.9", out) == 1;
}

TEST_F(PrefsOSCTest, HostNamesAreResolvedBeforeTheEnginePauses) {
  gPausedWhileResolving.clear();
  SetOSCHostResolver(&RecordingResolver);
  hooks_.texts[411] = "mixer.studio";
  hooks_.texts[412] = "nowhere.invalid";
  for (int c : {413, 414}) hooks_.texts[c] = "127.0.0.1";
  for (int c : {420, 421, 422, 423, 424}) hooks_.texts[c] = "9200";
  SetOSCOutPorts();
  SetOSCHostResolver(nullptr);
  EXPECT_EQ(gPausedWhileResolving, (std::vector<bool>{false, false}));
  EXPECT_EQ(gOSClient1.host(), "mixer.studio");
  EXPECT_TRUE(gOSClient1.isOpen());
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &gOSClient1.dest().sin_addr, text, sizeof text);
  EXPECT_STREQ(text, "127.0.0.9");
  // A name that does not resolve leaves its sender closed rather than on the old destination.
  EXPECT_EQ(gOSClient2.host(), "nowhere.invalid");
  EXPECT_FALSE(gOSClient2.isOpen());
  EXPECT_EQ(gOSClient2.lastError(), OSC::kSocketFailed);
  EXPECT_FALSE(gDontRun.load());
}

}  // namespace
}  // namespace zm::test
