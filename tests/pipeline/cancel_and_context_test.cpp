/*
 * Tests for three things. CancelSignal shares one cancel request, kept in an event, with every
 * component of a job. The job's components also share one OperationContext. The context scales
 * 64-bit byte counts onto the progress bar and turns answers from the question callback into
 * result codes. The job test builds its components through virtual inheritance, so the most
 * derived class sets up the shared bases once. The progress and question tests plug plain
 * functions into SetCallbacks and record what those functions were called with.
 */
#include "settings/archive_settings.h"
#include "pipeline/operation_context.h"
#include "archive/settings_holder.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace {

// With a null event, a poll reports 0 (not cancelled), and setting or clearing the request fails
// with ErrFailed instead of touching a handle.
TEST(CancelSignal, WithoutAnEventNothingIsCancelled) {
    CancelSignal signal(nullptr);
    EXPECT_EQ(signal.CheckCancel(), 0);
    EXPECT_EQ(signal.RequestCancel(), ErrFailed);
    EXPECT_EQ(signal.ClearCancel(), ErrFailed);
}

// Two components joined by virtual inheritance, as the job is.
class TwoComponents : public SettingsHolder {
public:
    // CancelSignal, OperationContext and ArchiveTask are not direct bases here, so they can be
    // initialised from this class only because they are virtual bases. Their initialisers run
    // once, here, so a single event and a single context serve every component.
    TwoComponents(HANDLE event, ArchiveSettings* settings)
        : CancelSignal(event), OperationContext(kTransferBufferSize), ArchiveTask(event, settings),
          SettingsHolder(event, settings) {}
};

// The event is manual-reset and starts unsignalled. A request made through the context must be
// seen through the task, and a clear made through the task must be seen through the context.
TEST(CancelSignal, OneRequestIsSeenByEveryComponentUntilCleared) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    ArchiveSettings settings(true, false);
    TwoComponents job(event, &settings);
    ArchiveTask& task = job;
    OperationContext& context = job;

    EXPECT_EQ(task.CheckCancel(), 0);
    EXPECT_EQ(context.RequestCancel(), 0);
    for (int poll = 0; poll < 3; ++poll) { // manual reset: it stays signalled
        EXPECT_EQ(task.CheckCancel(), ResultAborted);
        EXPECT_EQ(job.CheckCancel(), ResultAborted);
    }
    EXPECT_EQ(task.ClearCancel(), 0);
    EXPECT_EQ(context.CheckCancel(), 0);
    CloseHandle(event);
}

// A null event is enough here, since only the layout of the shared state is checked.
TEST(JobComposition, ComponentsShareOneContext) {
    ArchiveSettings settings(true, false);
    TwoComponents job(nullptr, &settings);
    ArchiveTask& task = job;
    OperationContext& context = job;
    EXPECT_EQ(&task.record, &context.record);
    EXPECT_EQ(task.transferBuffer, context.transferBuffer);
    ASSERT_NE(context.transferBuffer, nullptr);
    EXPECT_EQ(context.transferBufferSize, 1048576u);
    EXPECT_EQ(task.settings, &settings);
    // Settings passed in by the caller stay the caller's.
    EXPECT_FALSE(job.ownsSettings);
}

// Given no settings, the holder creates its own and marks them as owned, with a sources member
// already allocated.
TEST(JobComposition, AHolderWithoutSettingsMakesAndOwnsThem) {
    SettingsHolder holder(nullptr, nullptr);
    ASSERT_NE(holder.settings, nullptr);
    EXPECT_TRUE(holder.ownsSettings);
    ASSERT_NE(holder.settings->sources, nullptr);
}

// Counts the progress calls and logs the bar position at each call.
struct Calls {
    int progress = 0;
    std::vector<std::int32_t> positions;
};

// Returns 7 so the tests can check that AddProgress and Complete hand the callback's result back
// unchanged.
int CountProgress(ProgressInfo* record, void* user) {
    auto* calls = static_cast<Calls*>(user);
    ++calls->progress;
    calls->positions.push_back(record->position);
    return 7;
}

// The bar moves in proportion to the bytes done for any 64-bit total: also above 2 GiB, where
// an integer scale of the bar's range would be 0 or 1.
TEST(Progress, TheBarMovesEvenlyForAnyTotal) {
    // The bar's full position, INT32_MAX; every position is compared against this 31-bit range.
    constexpr double kMax = 2147483647.0;
    for (const std::uint64_t total : {std::uint64_t{3}, std::uint64_t{1} << 30, std::uint64_t{3} << 30,
                                      std::uint64_t{3'000'000'000}, std::uint64_t{1} << 40, UINT64_MAX}) {
        SCOPED_TRACE(total);
        OperationContext context;
        Calls calls;
        context.SetCallbacks(CountProgress, &calls, nullptr, nullptr);
        context.SetTotal(total);
        std::uint64_t done = 0;
        for (const int quarter : {1, 2, 3, 4}) {
            // The last quarter adds the remainder, so that done ends exactly at total. For
            // example, with total 3: total / 4 is 0, so quarters 1 to 3 push 0 bytes and the bar
            // stays at 0, then quarter 4 pushes 3.
            const std::uint64_t target = total / 4 * quarter + (quarter == 4 ? total % 4 : 0);
            EXPECT_EQ(context.AddProgress(target - done), 7);
            done = target;
            const double expected = kMax * static_cast<double>(done) / static_cast<double>(total);
            // The allowed error is about 2.1 million positions, a thousandth of the bar.
            EXPECT_NEAR(context.record.position, expected, kMax / 1000) << quarter;
        }
        // Complete sets the bar to full and reports it, whatever rounding the earlier steps left
        // behind.
        EXPECT_EQ(context.Complete(), 7);
        EXPECT_EQ(context.record.position, 2147483647);
    }
}

// A zero total makes SetTotal report once by itself and leaves the scale at 0.
TEST(Progress, ZeroTotalReportsOnceAndNoCallbackIsAnError) {
    OperationContext context;
    Calls calls;
    context.SetCallbacks(CountProgress, &calls, nullptr, nullptr);
    context.SetTotal(0);
    EXPECT_EQ(calls.progress, 1);
    EXPECT_DOUBLE_EQ(context.record.scale, 0.0);

    // With no callbacks set, AddProgress fails, but Complete still returns 0.
    OperationContext silent;
    silent.SetTotal(10);
    EXPECT_EQ(silent.AddProgress(1), ErrFailed);
    EXPECT_EQ(silent.Complete(), 0);
}

// With a total of 1, five bytes would scale to five times the bar's range. The position stops at
// the full value instead of overflowing the 32-bit field.
TEST(Progress, ProgressBeyondTheTotalDoesNotWrapTheBar) {
    OperationContext context;
    context.SetTotal(1);
    context.AddProgress(5); // a damaged archive can store more than its trailer's total
    EXPECT_EQ(context.record.position, 2147483647);
}

// A progress callback without a question callback is refused.
TEST(Callbacks, BothAreRequired) {
    OperationContext context;
    EXPECT_EQ(context.SetCallbacks(CountProgress, nullptr, nullptr, nullptr), ErrFailed);
}

// One recorded call to the question callback: its ids and its first variable argument.
struct Question {
    int buttonSet, captionId, titleId, textId;
    std::string first;
};
// The value Answer returns for every question; each case sets it before asking.
int g_answer = 0;
// What a question box closed without a choice returns (IDCANCEL): no answer of the button set.
constexpr int kBoxClosed = 2;
// Every question asked, in order; the tests clear it before each check.
std::vector<Question> g_questions;

// Reads only the first variable argument, as a C string, and stores a null pointer as "".
int Answer(int buttonSet, int captionId, int titleId, int textId, void* user, ...) {
    va_list args;
    va_start(args, user);
    const char* first = va_arg(args, const char*);
    va_end(args);
    g_questions.push_back({buttonSet, captionId, titleId, textId, first != nullptr ? first : ""});
    return g_answer;
}

TEST(Questions, ErrorAnswersBecomeResultCodes) {
    OperationContext context;
    // With no question callback, the error question fails at once.
    EXPECT_EQ(context.AskOnError(52, 175, "a.txt"), ErrFailed); // no callback
    context.SetCallbacks(CountProgress, nullptr, Answer, nullptr);
    // Only Abort, Retry and Ignore map to their own results. A closed box, or an answer outside
    // the button set such as Yes, ends as ErrFailed.
    const struct {
        int answer;
        ResultCode result;
    } cases[] = {{AnswerAbort, ResultAborted},
                 {AnswerRetry, ResultRetry},
                 {AnswerIgnore, ResultIgnore},
                 {kBoxClosed, ErrFailed},
                 {AnswerYes, ErrFailed}};
    for (const auto& c : cases) {
        g_questions.clear();
        g_answer = c.answer;
        EXPECT_EQ(context.AskOnError(52, 175, "Z:\\out\\a.txt"), c.result) << c.answer;
        ASSERT_EQ(g_questions.size(), 1u);
        // Whatever the answer, the call carries the same button set and caption. The two ids
        // passed in become the title and text, and the path is the first argument.
        EXPECT_EQ(g_questions[0].buttonSet, 0x1C0);
        EXPECT_EQ(g_questions[0].captionId, 46);
        EXPECT_EQ(g_questions[0].titleId, 52);
        EXPECT_EQ(g_questions[0].textId, 175);
        EXPECT_EQ(g_questions[0].first, "Z:\\out\\a.txt");
    }
}

// Without a callback, QueryCreateFolder returns 0. With one, both queries return the answer
// unchanged and ask exactly one question each.
TEST(Questions, CreateFolderAndShortOverwriteQuestion) {
    OperationContext context;
    EXPECT_EQ(context.QueryCreateFolder("x"), 0);
    context.SetCallbacks(CountProgress, nullptr, Answer, nullptr);
    g_questions.clear();
    g_answer = AnswerYesAll;
    EXPECT_EQ(context.QueryCreateFolder("Z:\\dest\\sub"), AnswerYesAll);
    EXPECT_EQ(context.QueryOverwrite("Z:\\dest\\a.txt", nullptr, nullptr), AnswerYesAll);
    ASSERT_EQ(g_questions.size(), 2u);
    EXPECT_EQ(g_questions[0].buttonSet, 0x3C);
    EXPECT_EQ(g_questions[0].titleId, 47);
    EXPECT_EQ(g_questions[0].textId, 48);
    EXPECT_EQ(g_questions[1].titleId, 45);
    EXPECT_EQ(g_questions[1].textId, 179);
    EXPECT_EQ(g_questions[1].first, "Z:\\dest\\a.txt");
}

} // namespace
