/*
 * Exercises the Wii sources end to end over the WandLink core and the scripted driver that WiiTest
 * holds. Start binds the bundle and sets up the browser. Connect starts a search directly in the
 * core, lets the driver discover a remote and polls once, and Poll runs UpdateWiiRemoteList the
 * way the GUI timer does. Delegate calls then stand in for the remote's own reports, and Ticks
 * runs the engine, whose outputs collect in out. State lives in globals such as WiiInfoList,
 * WiiRemoteList, gSearchedWii and gDontRun, which the fixture's SetUp and TearDown reset around
 * each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/display_news.h"
#include "tests/sources/wii/wii_fixture.h"

namespace zm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Alert titles are compared verbatim, so these strings must match the raised text character for
// character.
constexpr const char* kFrameworkAlert = "Error when loading Wii framework!";
constexpr const char* kConnectAlert = "Error when connectig Wii!";

// ---- Binding ------------------------------------------------------------------------------------

TEST_F(WiiTest, StartUpBindsEveryFunctionCreatesTheReceiverAndInstallsTheCheck) {
  Start(2);
  EXPECT_TRUE(gWiiBundleInitialized);
  EXPECT_TRUE(gWiiEnabled.load());
  EXPECT_THAT(AlertTitles(), IsEmpty());
  EXPECT_EQ(ui.callbacksInstalled, 1);
  EXPECT_EQ(ui.browserSetUp, 1);
  // The receiver comes from the bundle during start-up, before any remote is found.
  EXPECT_NE(gWiiRec.load(), nullptr) << "the bundle's receiver exists";
  // Every slot starts idle (state 0) with its own index and slot -1, meaning it has no place in
  // the connection list.
  for (int k = 0; k < kMaxWiiRemotes; ++k) {
    EXPECT_EQ(WiiInfoList[k].wiiIndex, k);
    EXPECT_EQ(WiiInfoList[k].wiiState, 0);
    EXPECT_EQ(WiiInfoList[k].wiiSlot, -1);
  }
  EXPECT_EQ(gSearchedWii, 0) << "remote 0 is searched from start-up";
  EXPECT_EQ(gDontGetRawWiiData.load(), 1) << "nothing is read before a remote connects";

  // The check is the engine's for Wii lines: a connected button reaches the output.
  auto remote = Connect(0);
  // The line is added after the remote connects, so MakeWiiConnections is what ties it to the live
  // element record; wsrcOldValue following the output proves that the record was updated.
  PatchRecord& line = AddWiiLine(0, 0);
  MakeWiiConnections();
  DelegateOf(remote)->buttonChanged(0, true, nullptr);
  Ticks(1);
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_EQ(out.sent[0].value, 1.0f);
  EXPECT_EQ(line.patchSrc.wii->wsrcOldValue, 1.0f);
}

// Each exported name is hidden in turn. Binding is all or nothing: one missing function leaves
// every pointer null, creates no receiver and raises only the framework alert.
TEST_F(WiiTest, AnyMissingFunctionLeavesTheWiiSourcesOffWithAlert30) {
  for (const std::string& name : kWandLinkFunctionNames) {
    SCOPED_TRACE(name);
    alerts.shown.clear();
    StaticWandLink::hidden = name;
    Start(1);
    EXPECT_FALSE(gWiiBundleInitialized);
    EXPECT_EQ(gWiiBundle, nullptr);
    EXPECT_EQ(wiiBWiiRemoteState, nullptr);
    EXPECT_EQ(wiiBGetValueOfWiiElement, nullptr);
    EXPECT_EQ(gWiiRec.load(), nullptr) << "no receiver is created";
    EXPECT_THAT(AlertTitles(), ElementsAre(kFrameworkAlert));

    // Polling does nothing; the search command raises alert 30 again.
    Poll(60);
    EXPECT_TRUE(driver.discoveries.empty());
    CheckWiiInquiry();
    EXPECT_THAT(AlertTitles(), ElementsAre(kFrameworkAlert, kFrameworkAlert));
    // Unbinds between iterations so that the next Start binds afresh with a different name hidden.
    ResetWiiBundle();
  }
}

TEST_F(WiiTest, TheBundlesAlertsReachTheAlertPresenter) {
  Start(1);
  // Even a search that does start gives the note alert, and an unavailable driver gives a caution
  // instead.
  CheckWiiInquiry();  // the command searches with alerts on
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "Wii inquiry is started or already running!");
  EXPECT_EQ(alerts.shown[0].kind, AlertKind::Note);
  EXPECT_EQ(alerts.shown[0].button1, "OK");

  driver.available = false;
  CheckWiiInquiry();
  ASSERT_EQ(alerts.shown.size(), 2u);
  EXPECT_EQ(alerts.shown[1].title, "Bluetooth not available for Wii Remote");
  EXPECT_EQ(alerts.shown[1].kind, AlertKind::Caution);
}

// Alerts raised while the engine is paused or on another thread are queued rather than shown; the
// next running poll shows them in the order raised and empties the queue.
TEST_F(WiiTest, TheBundlesAlertsWaitForTheEngineAndTheGuiThread) {
  Start(1);
  // Raised while the engine is paused: held, so that output goes on while the alert is up.
  {
    EnginePause pause;
    ::CheckWiiInquiry(0, 1);
    EXPECT_TRUE(alerts.shown.empty());
  }
  // Raised on the driver's thread: held too.
  driver.available = false;
  // Joining before the check guarantees that the alert was already raised off the GUI thread.
  std::thread([] { ::CheckWiiInquiry(0, 1); }).join();
  EXPECT_TRUE(alerts.shown.empty());
  // The next poll, with the engine running, shows them in order.
  Poll();
  ASSERT_EQ(AlertTitles().size(), 2u);
  EXPECT_EQ(AlertTitles()[0], "Wii inquiry is started or already running!");
  EXPECT_EQ(AlertTitles()[1], "Bluetooth not available for Wii Remote");
  Poll();
  EXPECT_EQ(AlertTitles().size(), 2u);
}

// ---- Searching ----------------------------------------------------------------------------------

TEST_F(WiiTest, TheSearchedRemoteIsRetriedQuietlyEvery50RunsOrEvery26WithSeveralRemotes) {
  // With startResult 1 the search never starts, so every retry shows up as another start. One
  // remote retries at every 50th run. Three remotes retry first at 50 and then every 26 runs: 76,
  // 102, 128, 154.
  struct Case {
    int remotes;
    std::vector<int> retryRuns;
  };
  for (const Case& c : {Case{1, {50, 100, 150}}, Case{3, {50, 76, 102, 128, 154}}}) {
    SCOPED_TRACE(c.remotes);
    driver.discoveries.clear();
    Start(c.remotes);
    driver.startResult = 1;  // the search never starts: the remote stays idle
    FakeWiiDiscovery* d = driver.discovery(0);
    ASSERT_NE(d, nullptr);
    std::vector<int> retries;
    for (int run = 1; run <= 155; ++run) {
      const int before = d->starts;
      Poll();
      if (d->starts != before) retries.push_back(run);
    }
    EXPECT_EQ(retries, c.retryRuns);
    EXPECT_EQ(driver.discovery(1)->starts, 0) << "only the searched remote is retried";
    EXPECT_THAT(AlertTitles(), IsEmpty()) << "the retries are quiet";
    // The core is reset between cases, so the driver must be bound again and allowed to start
    // searches.
    ResetWiiBundle();
    ResetWandLinkForTests();
    SetWandLinkDriver(&driver);
    driver.startResult = 0;
  }
}

// What the plug-in announces (an adapter or a remote came) makes the next poll retry the searched
// remote at once rather than at the next 50th run; a retry that starts the search is news for the
// refresh, so that a remote it finds is seen without waiting for anything else.
TEST_F(WiiTest, AnAnnouncementRetriesAtTheNextPollAndAStartedSearchIsNews) {
  Start(1);
  driver.available = false;
  // Run 50 is the first retry; with no adapter it leaves the discovery stopped.
  Poll(50);  // the first retry finds no adapter
  FakeWiiDiscovery* d = driver.discovery(0);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->running);
  EXPECT_FALSE(TakeWiiEvents()) << "nothing was announced";

  driver.available = true;
  // The driver keeps a remote ready for whichever search starts next.
  auto remote = driver.LeaveForSearch(0);
  // Three polls reach no 50th run, so no retry happens yet.
  Poll(3);
  EXPECT_FALSE(d->running) << "without an announcement the retry waits for its run";
  (void)TakeDisplayNews();
  // Taking the event alone yields no display news; only the retry that starts the search does.
  driver.Announce();
  EXPECT_TRUE(TakeWiiEvents());
  EXPECT_FALSE(TakeWiiEvents()) << "taken once";
  EXPECT_FALSE(TakeDisplayNews());
  // The first poll after the announcement retries at once and starts the search; the second picks
  // up the remote it found, in state 2.
  Poll();
  EXPECT_TRUE(d->running);
  EXPECT_TRUE(TakeDisplayNews()) << "the search started";
  Poll();
  EXPECT_EQ(gNumWiiConnected, 1) << "the remote the search found";
  EXPECT_EQ(WiiInfoList[0].wiiState, 2);
  EXPECT_THAT(AlertTitles(), IsEmpty());
}

TEST_F(WiiTest, SearchCommandAlertsAndPicksTheLowestIdleRemote) {
  // Nothing wanted: alert 32 with its "set to 0" texts, and polling does nothing.
  Start(0);
  CheckWiiInquiry();
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "Maximum amount of Wii Remotes is set to 0!");
  EXPECT_EQ(alerts.shown[0].text, "To start the inquiry change the amount in the Preference.");
  EXPECT_EQ(::CheckWiiInquiry(0, 0), 1);
  driver.Discover(0);
  Poll(60);
  EXPECT_EQ(gNumWiiConnected, 0);
  EXPECT_EQ(WiiInfoList[0].wiiState, 0);

  // Two wanted, remote 0 connected: the command searches remote 1 with alerts on.
  gMaxWiiRemotes = 2;
  Poll();
  ASSERT_EQ(gNumWiiConnected, 1);
  EXPECT_EQ(gSearchedWii, 1) << "the next idle remote is picked when the list changes";
  alerts.shown.clear();
  CheckWiiInquiry();
  EXPECT_THAT(AlertTitles(), ElementsAre("Wii inquiry is started or already running!"));
  EXPECT_TRUE(driver.discovery(1)->running);

  // All wanted remotes connected: alert 32 with its other texts.
  driver.Discover(1);
  Poll();
  ASSERT_EQ(gNumWiiConnected, 2);
  alerts.shown.clear();
  CheckWiiInquiry();
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "The set number of Wii Remotes is connected!");
}

TEST_F(WiiTest, StoppingTheSearchStopsTheBundlesDiscovery) {
  Start(2);
  CheckWiiInquiry();
  Poll();
  // State 1 is searching.
  EXPECT_EQ(WiiInfoList[0].wiiState, 1);
  // Stopping clears the search in three places: the driver's discovery, the sources' state and
  // gSearchedWii, and the core reports state 0 too.
  StopCurrentWiiInquiry();
  EXPECT_FALSE(driver.discovery(0)->running);
  EXPECT_EQ(WiiInfoList[0].wiiState, 0);
  EXPECT_EQ(gSearchedWii, -1);
  EXPECT_EQ(::WiiRemoteState(0), 0);
  // A second stop with nothing searched does not reach the driver, so its stop count stays at 1.
  StopCurrentWiiInquiry();  // nothing searched: nothing happens
  EXPECT_EQ(driver.discovery(0)->stops, 1);

  SetNextWiiToSearch();
  EXPECT_EQ(gSearchedWii, 0);
}

// ---- The connection list ------------------------------------------------------------------------

TEST_F(WiiTest, ASecondRemoteAloneIsListedFirstAndTheFirstIsInsertedBeforeIt) {
  Start(2);
  auto second = Connect(1);
  ASSERT_EQ(gNumWiiConnected, 1);
  WiiRemoteEntry* entry = WiiRemoteList[0];
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->wreName, "Wii Remote No: 2");
  EXPECT_EQ(entry->wreInfo.wiiIndex, 1);
  EXPECT_EQ(entry->wreNumElements, 16);
  EXPECT_EQ(entry->wreConnected, 1);
  EXPECT_EQ(entry->wreExpanded, 0);
  EXPECT_EQ(WiiInfoList[1].wiiSlot, 0);
  EXPECT_EQ(WiiInfoList[1].wiiState, 2);
  // The trailing space in the element name is part of the expected text.
  EXPECT_STREQ(entry->wreElements[14]->wsrcName, "IR Point #X-Axis ");
  EXPECT_EQ(entry->wreElements[0]->wsrcType, 1);
  EXPECT_EQ(entry->wreElements[11]->wsrcType, 2);
  EXPECT_EQ(entry->wreElements[15]->wsrcElemID, 15);
  // A null entry follows the last element.
  EXPECT_EQ(entry->wreElements[16], nullptr);
  EXPECT_EQ(gDontGetRawWiiData.load(), 0);
  EXPECT_EQ(gSearchedWii, 0) << "the lowest idle remote is searched next";
  // Its LEDs show its number; the browser item is enabled; rows rebuilt and the last opened.
  EXPECT_THAT(second->leds, ElementsAre(true, true, false, false));
  EXPECT_TRUE(ui.popupEnabled[kWiiSourcePopupItem]);
  EXPECT_EQ(ui.rows, (std::map<int, int>{{1, 0}}));
  EXPECT_THAT(ui.opened, ElementsAre(1));
  EXPECT_GE(ui.patchListRedraws, 1);

  // Its row is 1 and its element rows 51..66.
  WiiItemNotification(1, WiiNotification::kContainerOpened);
  EXPECT_EQ(WiiRemoteList[0]->wreExpanded, 1);
  std::map<int, int> expected{{1, 0}};
  for (int id = 51; id <= 66; ++id) expected[id] = 1;
  EXPECT_EQ(ui.rows, expected);

  // Remote 0 is inserted ahead of remote 1. The moved entry's slot updates both in WiiInfoList and
  // in its own wreInfo copy.
  auto first = Connect(0);
  ASSERT_EQ(gNumWiiConnected, 2);
  EXPECT_STREQ(WiiRemoteList[0]->wreName, "Wii Remote No: 1");
  EXPECT_STREQ(WiiRemoteList[1]->wreName, "Wii Remote No: 2");
  EXPECT_EQ(WiiInfoList[0].wiiSlot, 0);
  EXPECT_EQ(WiiInfoList[1].wiiSlot, 1) << "the moved remote's slot follows";
  EXPECT_EQ(WiiRemoteList[1]->wreInfo.wiiSlot, 1);
  EXPECT_THAT(first->leds, ElementsAre(true, false, false, false));
  EXPECT_EQ(ui.rows, (std::map<int, int>{{1, 0}, {2, 0}}));
  EXPECT_THAT(ui.opened, ElementsAre(1, 2));
  EXPECT_EQ(gSearchedWii, -1) << "both wanted remotes are connected";
}

// The lines are created before Start, as a loaded configuration would be, so they begin not found.
// They are revived when a matching element appears, while the line on remote 1 stays dormant.
TEST_F(WiiTest, NunchukComingAndGoingRebuildsTheRecordsAndRevivesItsLines) {
  PatchRecord& button = AddWiiLine(0, 0);
  PatchRecord& nunchuk = AddWiiLine(0, 18);  // "Nunc Accel #X"
  PatchRecord& other = AddWiiLine(1, 0);     // a remote that never connects
  Start(1);
  // With the Nunchuk the remote reaches state 3 and has 23 elements instead of 16.
  auto remote = Connect(0, /*nunchuk=*/true);
  ASSERT_EQ(WiiInfoList[0].wiiState, 3);
  ASSERT_EQ(WiiRemoteList[0]->wreNumElements, 23);
  EXPECT_EQ(button.patchSrc.wii->wsrcNotFound, 0);
  EXPECT_EQ(nunchuk.patchSrc.wii->wsrcNotFound, 0);
  EXPECT_STREQ(nunchuk.patchSrc.wii->wsrcName, "Nunc Accel #X");
  EXPECT_EQ(nunchuk.patchSrc.wii->wsrcInfo.wiiState, 3);
  EXPECT_EQ(other.patchSrc.wii->wsrcNotFound, 1);
  EXPECT_TRUE(ui.redrawnLines.count(0) && ui.redrawnLines.count(1));

  // Detaching rebuilds the records to 16 elements and the names list to 16, so the Nunchuk line
  // loses its element while the button line keeps its own.
  remote->expansionAttached = false;
  Poll();
  EXPECT_EQ(WiiInfoList[0].wiiState, 2);
  ASSERT_EQ(gNumWiiConnected, 1);
  EXPECT_EQ(WiiRemoteList[0]->wreNumElements, 16);
  EXPECT_EQ(WiiRemoteList[0]->wreElements[18], nullptr);
  EXPECT_EQ(WiiRemoteList[0]->wreElementNames.size(), 16u);
  EXPECT_EQ(button.patchSrc.wii->wsrcNotFound, 0);
  EXPECT_EQ(nunchuk.patchSrc.wii->wsrcNotFound, 1) << "its element is gone";
  EXPECT_THAT(remote->leds, ElementsAre(true, false, false, false));

  remote->expansionAttached = true;
  Poll();
  EXPECT_EQ(WiiRemoteList[0]->wreNumElements, 23);
  EXPECT_EQ(nunchuk.patchSrc.wii->wsrcNotFound, 0);

  // The revived line reads the Nunchuk's acceleration.
  DelegateOf(remote)->accelerationChanged(1, 128, 0, 0, nullptr);
  Ticks(1);
  ASSERT_FALSE(out.sent.empty());
  EXPECT_EQ(out.sent.back().patchIndex, 1);
  EXPECT_EQ(out.sent.back().value, 0.5f);
}

TEST_F(WiiTest, ARemoteSwitchedOffLeavesTheListAndIsSearchedNext) {
  PatchRecord& line = AddWiiLine(0, 2);
  Start(2);
  auto remote = Connect(0);
  auto second = Connect(1);
  ASSERT_EQ(gNumWiiConnected, 2);
  ASSERT_EQ(line.patchSrc.wii->wsrcNotFound, 0);
  ui.redrawnLines.clear();

  // Switching off remote 0 removes its entry, shifts remote 1 to position 0 with slot 0, marks its
  // line not found, redraws it and makes remote 0 the next one searched.
  driver.Disconnect(0, remote);
  Poll();
  EXPECT_EQ(gNumWiiConnected, 1);
  EXPECT_STREQ(WiiRemoteList[0]->wreName, "Wii Remote No: 2");
  EXPECT_EQ(WiiRemoteList[1], nullptr);
  EXPECT_EQ(WiiInfoList[0].wiiSlot, -1);
  EXPECT_EQ(WiiInfoList[0].wiiState, 0);
  EXPECT_EQ(WiiInfoList[1].wiiSlot, 0);
  EXPECT_EQ(line.patchSrc.wii->wsrcNotFound, 1);
  EXPECT_TRUE(ui.redrawnLines.count(0));
  EXPECT_EQ(ui.rows, (std::map<int, int>{{1, 0}}));
  EXPECT_EQ(gSearchedWii, 0);
  EXPECT_TRUE(ui.popupEnabled[kWiiSourcePopupItem]) << "a remote is still connected";

  // The last one goes: the browser item is disabled and the HID browser shown.
  driver.Disconnect(1, second);
  Poll();
  EXPECT_EQ(gNumWiiConnected, 0);
  EXPECT_FALSE(ui.popupEnabled[kWiiSourcePopupItem]);
  EXPECT_EQ(ui.popupSelected, 1);
  EXPECT_EQ(ui.hidBrowserShown, 1);
  EXPECT_THAT(ui.rows, IsEmpty());

  // The line reads nothing now, even with values in the bundle.
  Ticks(3);
  EXPECT_THAT(out.sent, IsEmpty());
  EXPECT_EQ(line.patchAction->actIdleTicks, 3);

  // It comes back: the line is revived.
  EXPECT_EQ(::CheckWiiInquiry(0, 0), 1);
  driver.Discover(0);
  Poll();
  EXPECT_EQ(line.patchSrc.wii->wsrcNotFound, 0);
}

TEST_F(WiiTest, UnreadableElementNamesRaiseAlert29AfterTheEngineRunsAgain) {
  PatchRecord& line = AddWiiLine(0, 0);
  Start(1);
  auto remote = Connect(0);
  ASSERT_EQ(gNumWiiConnected, 1);
  bool pausedDuringAlert = true;
  // Records gDontRun at the moment of presentation, which proves that the alert waits until the
  // engine runs again.
  struct Presenter : FakeAlertPresenter {
    bool* paused;
    int Present(const AlertSpec& s) override {
      *paused = gDontRun.load();
      return FakeAlertPresenter::Present(s);
    }
  } presenter;
  presenter.paused = &pausedDuringAlert;
  ScopedAlertPresenter scoped(&presenter);

  // A null element list is handled like a failed connection: the remote drops back to searching
  // (state 1) with no slot, and its lines stay not found until a later poll reads the names.
  StaticWandLink::failElements = true;
  remote->expansionAttached = true;  // the state changes to 3 and the names are read again
  Poll();
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0].title, kConnectAlert);
  EXPECT_FALSE(pausedDuringAlert);
  EXPECT_EQ(WiiInfoList[0].wiiState, 1) << "treated as searching";
  EXPECT_EQ(WiiInfoList[0].wiiSlot, -1);
  EXPECT_EQ(gNumWiiConnected, 0);
  EXPECT_EQ(line.patchSrc.wii->wsrcNotFound, 1);
  EXPECT_FALSE(gDontRun.load());

  // The next poll reads them again.
  StaticWandLink::failElements = false;
  Poll();
  EXPECT_EQ(gNumWiiConnected, 1);
  EXPECT_EQ(line.patchSrc.wii->wsrcNotFound, 0);
}

// While gDontRun is set, the poll leaves the discovered remote unlisted; the next poll after
// clearing it connects the remote.
TEST_F(WiiTest, PollingWaitsWhileTheEngineIsPaused) {
  Start(1);
  EXPECT_EQ(::CheckWiiInquiry(0, 0), 1);
  driver.Discover(0);
  gDontRun = true;
  Poll();
  EXPECT_EQ(gNumWiiConnected, 0);
  gDontRun = false;
  Poll();
  EXPECT_EQ(gNumWiiConnected, 1);
}

TEST_F(WiiTest, RemovingAPositionOutsideTheListChangesNothing) {
  Start(1);
  Connect(0);
  // With one entry, 1 equals gNumWiiConnected and so counts as outside, like -1 and 5; each
  // attempt only writes the diagnostic.
  for (int position : {-1, 1, 5}) {
    diagnostics.clear();
    RemoveWiiRemoteFromList(position);
    EXPECT_TRUE(Diagnosed("ERROR::::: wPos > gNumWiiConnected")) << position;
    EXPECT_EQ(gNumWiiConnected, 1);
    EXPECT_NE(WiiRemoteList[0], nullptr);
  }
}

// ---- Reading values -----------------------------------------------------------------------------

TEST_F(WiiTest, ReadsPassOnlyChangedValuesOfFoundConnectedElements) {
  Start(1);
  auto remote = Connect(0);
  PatchRecord& line = AddWiiLine(0, 1);  // "Button #B"
  MakeWiiConnections();
  _wsrc* s = line.patchSrc.wii;
  ASSERT_EQ(s->wsrcNotFound, 0);

  DelegateOf(remote)->buttonChanged(1, true, nullptr);
  EXPECT_TRUE(GetRawWiiData(s));
  EXPECT_EQ(s->wsrcValue, 1.0f);
  s->wsrcOldValue = 1.0f;
  EXPECT_FALSE(GetRawWiiData(s)) << "unchanged";

  struct Case {
    const char* what;
    void (*spoil)(_wsrc*);
  };
  const Case cases[] = {
      {"not found", [](_wsrc* w) { w->wsrcNotFound = 1; }},
      {"element from a file out of range", [](_wsrc* w) { w->wsrcElemID = 23; }},
      {"negative element", [](_wsrc* w) { w->wsrcElemID = -1; }},
      {"remote index out of range", [](_wsrc* w) { w->wsrcInfo.wiiIndex = 4; }},
      {"negative remote index", [](_wsrc* w) { w->wsrcInfo.wiiIndex = -7; }},
  };
  DelegateOf(remote)->buttonChanged(1, false, nullptr);
  // Each case spoils a copy so that the real line stays valid; the preset 0.25 shows that a
  // refused read writes nothing.
  for (const Case& c : cases) {
    _wsrc copy = *s;
    c.spoil(&copy);
    copy.wsrcValue = 0.25f;
    EXPECT_FALSE(GetRawWiiData(&copy)) << c.what;
    EXPECT_EQ(copy.wsrcValue, 0.25f) << c.what << ": nothing is read";
  }
  // The global flag refuses every read until cleared, and a null source is refused too.
  gDontGetRawWiiData = 1;
  EXPECT_FALSE(GetRawWiiData(s));
  gDontGetRawWiiData = 0;
  EXPECT_TRUE(GetRawWiiData(s));
  EXPECT_FALSE(GetRawWiiData(nullptr));

  // After the receiver is released the bundle answers -1: that is no value.
  ::ReleaseWandLinkReceiver();
  s->wsrcOldValue = 0.5f;
  EXPECT_FALSE(GetRawWiiData(s));
  EXPECT_EQ(s->wsrcValue, 0.0f);
}

TEST_F(WiiTest, TheActivityCheckCountsIdleTicksAndAppliesTheBehaviourModes) {
  Start(1);
  auto remote = Connect(0);
  PatchRecord& line = AddWiiLine(0, 0);
  MakeWiiConnections();
  _action* a = line.patchAction;
  WiiRemoteDelegate* d = DelegateOf(remote);

  // Without a change no output goes out, and the idle count grows by one per tick.
  Ticks(2);
  EXPECT_EQ(a->actIdleTicks, 2);
  EXPECT_THAT(out.sent, IsEmpty());

  // Toggle: press passes 1, release is held back, the next press passes 0.
  a->actBehaveMode = 3;
  for (bool pressed : {true, false, true}) {
    d->buttonChanged(0, pressed, nullptr);
    Ticks(1);
  }
  EXPECT_THAT(out.Values(), ElementsAre(1.0f, 0.0f));
  EXPECT_EQ(a->actIdleTicks, 0);
  // Mode 1 lets a value through only when it is non-zero: 0 gives 0 and 0.5 gives 1.
  a->actBehaveMode = 1;  // pass non-zero only
  line.patchSrc.wii->wsrcValue = 0.0f;
  EXPECT_EQ(CheckWiiBehaviour(line.patchSrc.wii, a), 0);
  line.patchSrc.wii->wsrcValue = 0.5f;
  EXPECT_EQ(CheckWiiBehaviour(line.patchSrc.wii, a), 1);

  // The tick leaves Wii lines alone while the Wii sources are off.
  out.sent.clear();
  a->actBehaveMode = 0;
  // With Wii disabled, the press waits in the element; re-enabling passes it on the next tick.
  gWiiEnabled = false;
  d->buttonChanged(0, true, nullptr);
  Ticks(1);
  EXPECT_THAT(out.sent, IsEmpty());
  gWiiEnabled = true;
  Ticks(1);
  EXPECT_THAT(out.Values(), ElementsAre(1.0f));
}

// ---- Display and browser ------------------------------------------------------------------------

TEST_F(WiiTest, DisplayValuesFollowOpenRowsAndOnlyChangedRowsAreRedrawn) {
  Start(1);
  auto remote = Connect(0);
  WiiRemoteDelegate* d = DelegateOf(remote);
  d->accelerationChanged(0, 128, 64, 0, nullptr);

  // Closed rows are not sampled. Once row 1 is open, raw value 128 shows as 0.5*127 = 63.5 and 64
  // as 0.25*127 = 31.75.
  ShowRawWiiData();
  EXPECT_EQ(RawWiiData[11], 0.0f) << "the row is closed";
  WiiItemNotification(1, WiiNotification::kContainerOpened);
  ShowRawWiiData();
  EXPECT_EQ(RawWiiData[11], 0.5f * 127.0f);
  EXPECT_EQ(RawWiiData[12], 0.25f * 127.0f);

  ui.updated.clear();
  // Only rows 62 and 63 (elements 11 and 12 at position 0) changed, so only they are reported;
  // repeating the call or using positions 3 and -1 reports nothing.
  UpdateWiiList(0);
  ASSERT_EQ(ui.updated.size(), 1u);
  EXPECT_EQ(ui.updated[0].first, 1);
  EXPECT_THAT(ui.updated[0].second, ElementsAre(62, 63));
  UpdateWiiList(0);
  EXPECT_EQ(ui.updated.size(), 1u) << "nothing changed since";
  UpdateWiiList(3);  // no such entry
  UpdateWiiList(-1);
  EXPECT_EQ(ui.updated.size(), 1u);

  WiiItemValue v;
  EXPECT_EQ(WiiGetSetItemData(62, kWiiValueColumn, false, &v), kWiiItemDataDone);
  // The value column formats with two decimals: 63.5 gives "63.50".
  EXPECT_EQ(v.text, "63.50");

  // While the engine is paused, ShowRawWiiData leaves the last sampled values in place.
  gDontRun = true;
  d->accelerationChanged(0, 0, 0, 0, nullptr);
  ShowRawWiiData();
  EXPECT_EQ(RawWiiData[11], 0.5f * 127.0f) << "nothing while the engine is paused";
  gDontRun = false;

  WiiItemNotification(1, WiiNotification::kContainerClosed);
  EXPECT_EQ(WiiRemoteList[0]->wreExpanded, 0);
}

TEST_F(WiiTest, ItemDataAnswersByRowIdAndRefusesSetting) {
  Start(1);
  Connect(0, /*nunchuk=*/true);
  struct Case {
    int id;
    uint32_t property;
    int result;
    bool flag;
    int parent;
    std::string text;
  };
  // Missing entries and elements past the end still answer Done with empty text; only an unknown
  // property is refused. Row 73 is element 22, the last of the 23 with a Nunchuk, and its parent
  // is container 1.
  const Case cases[] = {
      {1, kWiiPropertyIsContainer, kWiiItemDataDone, true, 0, ""},
      {50, kWiiPropertyIsContainer, kWiiItemDataDone, true, 0, ""},
      {51, kWiiPropertyIsContainer, kWiiItemDataDone, false, 0, ""},
      {1, kWiiPropertyParentContainer, kWiiItemDataDone, false, 0, ""},
      {73, kWiiPropertyParentContainer, kWiiItemDataDone, false, 1, ""},
      {1, kWiiNameColumn, kWiiItemDataDone, false, 0, "Wii Remote No: 1"},
      {2, kWiiNameColumn, kWiiItemDataDone, false, 0, ""},  // no second remote
      {51, kWiiNameColumn, kWiiItemDataDone, false, 0, "Button #A"},
      {73, kWiiNameColumn, kWiiItemDataDone, false, 0, "Nunc Joystick Y-Axis"},
      {74, kWiiNameColumn, kWiiItemDataDone, false, 0, ""},   // beyond the elements
      {101, kWiiNameColumn, kWiiItemDataDone, false, 0, ""},  // no second remote
      {51, kWiiValueColumn, kWiiItemDataDone, false, 0, "0.00"},
      {1, 0x77787878, kWiiPropertyNotSupported, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    WiiItemValue v;
    EXPECT_EQ(WiiGetSetItemData(c.id, c.property, false, &v), c.result);
    EXPECT_EQ(v.flag, c.flag);
    EXPECT_EQ(v.item, c.parent);
    EXPECT_EQ(v.text, c.text);
  }
  WiiItemValue v;
  // Setting is refused even for a valid row and column.
  EXPECT_EQ(WiiGetSetItemData(51, kWiiNameColumn, true, &v), kWiiPropertyNotSupported);
}

TEST_F(WiiTest, DraggedRowsCarryTheirTextIdAndWholeRemoteFlag) {
  Start(2);
  Connect(1);
  struct Case {
    int id;
    bool draggable;
    std::string text;
    int wholeRemote;
  };
  // A container row drags the whole remote, with the entry name plus its first element and
  // gWiiDragged 1. An element row drags "Wii n - name", where n is the remote's number (2 here)
  // even at list position 0.
  const Case cases[] = {
      {1, true, "Wii Remote No: 2 Button #A", 1},
      {52, true, "Wii 2 - Button #B", 0},
      {66, true, "Wii 2 - IR Point #Y-Axis", 0},
      {67, false, "", 0},   // beyond a remote without Nunchuk
      {2, false, "", 0},    // no second entry
      {0, false, "", 0},
      {-5, false, "", 0},
      {151, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    gDragType = 0;
    gItemDragged = -1;
    gWiiDragged = 7;
    gDeviceDragged = gSerialDragged = gVideoDragged = 1;
    std::string text;
    EXPECT_EQ(WiiAddDragItem(c.id, &text), c.draggable);
    // A refused drag leaves every drag global as the case set it.
    if (!c.draggable) {
      EXPECT_EQ(gItemDragged, -1) << "the drag state is left alone";
      continue;
    }
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(gItemDragged, c.id);
    EXPECT_EQ(gDragType, kSrcWii);
    EXPECT_EQ(gWiiDragged, c.wholeRemote);
    // A successful drag clears the other source kinds' drag flags.
    EXPECT_EQ(gDeviceDragged + gSerialDragged + gVideoDragged, 0);
  }
}

TEST_F(WiiTest, ADraggedElementRowConnectsToTheLiveRecordOfThatElement) {
  Start(1);
  auto remote = Connect(0);
  AddAction();
  std::string text;
  // Row 53 is element 2 at position 0, so the new line must hold element 2's record and respond to
  // button 2.
  ASSERT_TRUE(WiiAddDragItem(53, &text));  // "Button #1"
  ASSERT_EQ(ConnectWii2Action(0, gItemDragged, kModeFirstAction), kConnectDone);
  PatchRecord& line = PatchData[0][0];
  ASSERT_EQ(line.patchSrcType, kSrcWii);
  EXPECT_EQ(line.patchSrc.wii->wsrcElemID, 2);
  EXPECT_STREQ(line.patchSrc.wii->wsrcName, "Button #1");

  DelegateOf(remote)->buttonChanged(2, true, nullptr);
  Ticks(1);
  EXPECT_THAT(out.Values(), ElementsAre(1.0f));
}

TEST_F(WiiTest, ADroppedRemoteNamesOnlyTheLinesOfThePage) {
  Start(1);
  Connect(0);
  // Only the four lines from 21 receive element names, one per element in order; entries 1 and -1
  // do not exist and write nothing.
  SetWiiElementNames(21, 0);
  EXPECT_EQ(ui.sourceTexts, (std::map<int, std::string>{{21, "Wii 1 - Button #A"},
                                                        {22, "Wii 1 - Button #B"},
                                                        {23, "Wii 1 - Button #1"},
                                                        {24, "Wii 1 - Button #2"}}));
  ui.sourceTexts.clear();
  SetWiiElementNames(0, 1);  // no such entry
  SetWiiElementNames(0, -1);
  EXPECT_THAT(ui.sourceTexts, IsEmpty());
}

TEST_F(WiiTest, EnablingTheBrowserItemShowsTheHidBrowserOnlyWhenDisabledOnThePatchTab) {
  struct Case {
    bool on;
    bool patchTab;
    int selected;
    int hidShown;
  };
  // The item is enabled or disabled as asked. Disabling selects item 1, and shows the HID browser
  // only when the patch tab is shown.
  for (const Case& c :
       {Case{true, true, 0, 0}, Case{false, false, 1, 0}, Case{false, true, 1, 1}}) {
    ui.popupSelected = 0;
    ui.hidBrowserShown = 0;
    ui.patchTab = c.patchTab;
    EnableWiiBrowser(c.on);
    EXPECT_EQ(ui.popupEnabled[kWiiSourcePopupItem], c.on);
    EXPECT_EQ(ui.popupSelected, c.selected);
    EXPECT_EQ(ui.hidBrowserShown, c.hidShown);
  }
}

// ---- Quit ---------------------------------------------------------------------------------------

TEST_F(WiiTest, ReleasingAtQuitIdlesEveryRemoteAndReleasesTheBundlesReceiver) {
  Start(2);
  auto remote = Connect(0);
  // Release idles every slot, clears gWiiRec, closes the connected remote exactly once and leaves
  // gDontRun false.
  ReleaseWiiReceiver();
  for (const WiiInfo& info : WiiInfoList) EXPECT_EQ(info.wiiState, 0);
  EXPECT_EQ(gWiiRec.load(), nullptr);
  EXPECT_EQ(remote->closeCalls, 1);
  EXPECT_FALSE(gDontRun.load()) << "the pause flag is given back";
}

}  // namespace
}  // namespace zm::test
