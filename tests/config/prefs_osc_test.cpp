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

// The port domain, in each of the six port fields: a port number is taken; anything else is
// refused with a message, the field shows the port in force again and the record keeps it.
TEST_F(PrefsOSCTest, PortFieldsTakeAPortNumberAndRefuseAnythingElse) {
  struct {
    const char* text;
    int32_t port;  // 0: refused
  } cases[] = {{"1", 1},         {"9000", 9000},   {"65535", 65535}, {" 7001 ", 7001},
               {"06666", 6666},  {"abc", 0},       {"99999", 0},     {"65536", 0},
               {"-1", 0},        {"0", 0},         {"00000", 0},     {"", 0},
               {"   ", 0},       {"12ab", 0},      {"+80", 0},       {"1 2", 0},
               {"8080.5", 0},    {"123456", 0},    {"0x50", 0},      {"\xef\xbc\x95", 0}};
  const int fields[] = {21, 22, 23, 24, 25, 103};
  for (int field : fields) {
    const int control = 399 + field;
    int32_t* const ports[] = {&PrefList.PrefOSCLocalPort, &PrefList.PrefOSClient1Port,
                              &PrefList.PrefOSClient2Port, &PrefList.PrefOSClient3Port,
                              &PrefList.PrefOSClient4Port};
    int32_t& stored = field == 103 ? PrefList.PrefOSCInPort : *ports[field - 21];
    stored = 4321;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(field) + " \"" + c.text + "\"");
      const int32_t before = stored;
      alerts_.shown.clear();
      gConfigChanged = 0;
      gOSCPortEdit = field;
      hooks_.texts[control] = c.text;
      SetOSCPortID(field);
      EXPECT_EQ(gOSCPortEdit, 0);
      if (c.port != 0) {
        EXPECT_EQ(stored, c.port);
        EXPECT_EQ(hooks_.texts[control], std::to_string(c.port));
        EXPECT_TRUE(alerts_.shown.empty());
        EXPECT_EQ(gConfigChanged, 1);
      } else {
        EXPECT_EQ(stored, before);
        EXPECT_EQ(hooks_.texts[control], std::to_string(before));
        ASSERT_EQ(alerts_.shown.size(), 1u);
        EXPECT_EQ(alerts_.shown[0].title, "Not a UDP port!");
        EXPECT_NE(alerts_.shown[0].text.find("The port stays " + std::to_string(before)),
                  std::string::npos);
        EXPECT_EQ(gConfigChanged, 0);
      }
    }
  }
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
