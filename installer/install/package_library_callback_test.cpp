/*
 * Feeds hand-built events straight into dornProgressCallback, so no library has to be loaded. Each
 * test sets up the quit status, run flags or clock that the callback reads, then checks the
 * answer, the status left behind and the calls noted in the journal. The quit status carries over
 * from one event to the next, so several tests reset it on purpose between steps.
 */
#include <cstring>

#include "installer/install/package_library_test_fixture.h"

namespace {

// Fields not named here stay zero or null. The proxy test relies on that to see whether the
// callback filled in credentials.
DornProgressEvent Event(int32_t type, float progress = 0, int32_t errorCode = 0,
                        bool retryable = false) {
  DornProgressEvent event{};
  event.eventType = type;
  event.progress = progress;
  event.errorCode = errorCode;
  event.retryable = retryable ? 1 : 0;
  return event;
}

// Crosses seven quit statuses with six event types, 42 rounds in all. The expected values are
// worked out in the loop, by the same precedence as the callback: quit status first, event type
// second.
TEST_F(PackageLibraryTest, AnswersEachQuitStatusForEachEventType) {
  EXPECT_EQ(DORN_ANSWER_NO_RECORD, handoff_->dornProgressCallback(nullptr));
  // The bare 6 is a type the expectations give no treatment of its own.
  const int32_t types[] = {DORN_EVENT_DOWNLOAD_START, DORN_EVENT_DOWNLOAD_END,
                           DORN_EVENT_DOWNLOAD_ERROR, DORN_EVENT_PROGRESS,
                           DORN_EVENT_INSTALL_START,  6};
  const int32_t statuses[] = {QUIT_STATUS_NONE,
                              QUIT_STATUS_LIBRARY_DOWNLOADING,
                              QUIT_STATUS_CONFIRMATION_SHOWN,
                              QUIT_STATUS_DECLINED,
                              QUIT_STATUS_CONFIRMED,
                              QUIT_STATUS_RETRY,
                              QUIT_STATUS_LIBRARY_DOWNLOAD_ENDED};
  for (const int32_t status : statuses) {
    for (const int32_t type : types) {
      SCOPED_TRACE("quit status " + std::to_string(status) + ", event " + std::to_string(type));
      const bool progress = type == DORN_EVENT_PROGRESS;
      // What the answer is, and what the quit status becomes.
      int32_t answer = DORN_ANSWER_CONTINUE;
      int32_t after = status;
      // Tells whether the event should get past the quit status to processEvent.
      bool processed = true;
      switch (status) {
        case QUIT_STATUS_CONFIRMATION_SHOWN:
          answer = progress ? DORN_ANSWER_CONTINUE : DORN_ANSWER_HOLD;
          processed = progress;
          break;
        case QUIT_STATUS_DECLINED:
          answer = DORN_ANSWER_QUIT_DECLINED;
          after = QUIT_STATUS_NONE;
          processed = false;
          break;
        case QUIT_STATUS_CONFIRMED:
          answer = progress ? DORN_ANSWER_CONTINUE : DORN_ANSWER_STOP;
          after = progress ? status : QUIT_STATUS_NONE;
          processed = progress;
          break;
        case QUIT_STATUS_RETRY:
          answer = DORN_ANSWER_RETRY;
          after = QUIT_STATUS_NONE;
          processed = false;
          break;
        default:
          break;
      }
      // A download event changes the status only if it was processed. Download end after NONE
      // leaves LIBRARY_DOWNLOAD_ENDED, but after DECLINED it leaves NONE.
      if (processed && type == DORN_EVENT_DOWNLOAD_START) after = QUIT_STATUS_LIBRARY_DOWNLOADING;
      if (processed && (type == DORN_EVENT_DOWNLOAD_END || type == DORN_EVENT_DOWNLOAD_ERROR)) {
        after = QUIT_STATUS_LIBRARY_DOWNLOAD_ENDED;
      }
      // Both are reset every round: the previous round may have changed the status, and an old
      // journal entry would satisfy the contains() check below.
      workflow().setQuitStatus(status);
      journal().clear();
      DornProgressEvent event = Event(type, 50);
      EXPECT_EQ(answer, handoff_->dornProgressCallback(&event));
      EXPECT_EQ(after, workflow().getQuitStatus());
      // The install start report serves as the visible sign that processing took place, and must
      // be missing when the quit status answered instead.
      EXPECT_EQ(processed && type == DORN_EVENT_INSTALL_START,
                journal().contains("ETS::sendInstallStartEvent()"));
    }
  }
}

TEST_F(PackageLibraryTest, ProgressFillsTheBarFromFiveToAHundred) {
  // The bar value is cut, not rounded: 50 gives 52.5 and shows 52, and 99.9 gives about 99.9 and
  // shows 99. Only a full 100 fills the bar.
  const std::pair<float, float> cases[] = {{0, 5}, {50, 52}, {99.9f, 99}, {100, 100}};
  for (const auto& [progress, shown] : cases) {
    // Keeps the value of the case before from passing for this one.
    workflow().setInstallProgress(0);
    DornProgressEvent event = Event(DORN_EVENT_PROGRESS, progress);
    EXPECT_EQ(DORN_ANSWER_CONTINUE, handoff_->dornProgressCallback(&event));
    EXPECT_EQ(shown, workflow().getInstallProgress()) << progress;
  }
}

// The same kind of error gets HOLD only if it is retryable and somebody can answer; the later
// steps take those conditions away one by one.
TEST_F(PackageLibraryTest, ErrorEventsHoldOrStopTheLibrary) {
  DornProgressEvent retryable = Event(DORN_EVENT_PROGRESS, 10, 207, true);
  EXPECT_EQ(DORN_ANSWER_HOLD, handoff_->dornProgressCallback(&retryable));
  EXPECT_EQ(QUIT_STATUS_CONFIRMATION_SHOWN, workflow().getQuitStatus());
  EXPECT_EQ("P207", workflow().getErrorCodeText());

  // The hold left CONFIRMATION_SHOWN behind. Without this reset the next event, which is not plain
  // progress, would get HOLD before its error was looked at.
  workflow().setQuitStatus(QUIT_STATUS_NONE);
  DornProgressEvent fatal = Event(6, 10, 23, false);
  EXPECT_EQ(DORN_ANSWER_STOP, handoff_->dornProgressCallback(&fatal));
  EXPECT_EQ(QUIT_STATUS_NONE, workflow().getQuitStatus());

  // Nobody answers an alert in a silent run, and nobody once the run shuts down.
  context_->isSilent = true;
  EXPECT_EQ(DORN_ANSWER_STOP, handoff_->dornProgressCallback(&retryable));
  context_->isSilent = false;
  context_->isShuttingDown = true;
  // An install start without an error would otherwise get CONTINUE, so STOP here can come only
  // from the shutdown check.
  DornProgressEvent start = Event(DORN_EVENT_INSTALL_START);
  EXPECT_EQ(DORN_ANSWER_STOP, handoff_->dornProgressCallback(&start));
  context_->isShuttingDown = false;
}

TEST_F(PackageLibraryTest, RetryAfterAProxyErrorHandsOverAStableCopyOfTheCredentials) {
  // The first pass reports the error and holds. The second pass, with RETRY set, sends the same
  // event again, and its code 212 makes the callback attach the credentials.
  DornProgressEvent event = Event(DORN_EVENT_PROGRESS, 10, 212, true);
  EXPECT_EQ(DORN_ANSWER_HOLD, handoff_->dornProgressCallback(&event));
  EXPECT_TRUE(journal().contains("View::showProxyAlert()"));
  workflow().setQuitStatus(QUIT_STATUS_RETRY);
  EXPECT_EQ(DORN_ANSWER_RETRY, handoff_->dornProgressCallback(&event));
  ASSERT_NE(nullptr, event.proxyUsername);
  ASSERT_NE(nullptr, event.proxyPassword);
  // The user enters other credentials while the library still reads the ones it was given.
  context_->setProxyCredentials("someone-else-with-a-much-longer-name", "other");
  EXPECT_STREQ("proxyuser", event.proxyUsername);
  EXPECT_STREQ("secret", event.proxyPassword);

  // A retry after another error, here 207, gets the same answer but no credentials.
  DornProgressEvent other = Event(DORN_EVENT_PROGRESS, 10, 207, true);
  workflow().setQuitStatus(QUIT_STATUS_RETRY);
  EXPECT_EQ(DORN_ANSWER_RETRY, handoff_->dornProgressCallback(&other));
  EXPECT_EQ(nullptr, other.proxyUsername);
}

// With starts at 1000 and 1030 and the clock at 1042, the total is 42 and the install phase 12.
// Without a recorded start, or in the very second of the start, the text is empty and not "0".
TEST_F(PackageLibraryTest, PhaseDurationsCountFromTheStartEvents) {
  EXPECT_EQ("", handoff_->getPhaseDuration(""));
  neighbours_.clock->seconds = 1000;
  DornProgressEvent download = Event(DORN_EVENT_DOWNLOAD_START);
  handoff_->dornProgressCallback(&download);
  neighbours_.clock->seconds = 1030;
  DornProgressEvent install = Event(DORN_EVENT_INSTALL_START);
  handoff_->dornProgressCallback(&install);
  EXPECT_EQ("", handoff_->getPhaseDuration("ZOVC_BOOTSTRAP_INSTALL_END"));
  neighbours_.clock->seconds = 1042;
  EXPECT_EQ("42", handoff_->getPhaseDuration(""));
  EXPECT_EQ("42", handoff_->getPhaseDuration("ZOVC_BOOTSTRAP_DL_END"));
  EXPECT_EQ("12", handoff_->getPhaseDuration("ZOVC_BOOTSTRAP_INSTALL_END"));

  // The download time runs to the moment of the end event, so it is 42 here although the install
  // start came in between.
  DornProgressEvent end = Event(DORN_EVENT_DOWNLOAD_END);
  handoff_->dornProgressCallback(&end);
  EXPECT_TRUE(
      journal().contains("Ingest::sendEvent(ZOVC_BOOTSTRAP_DL_END|OVI "
                         "Install|download|end|0|{ovi.downloadTime=42;})"));
}

}  // namespace
