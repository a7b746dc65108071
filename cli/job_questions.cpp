#include "cli/job_questions.h"

#include "settings/text_services.h"
#include "pipeline/operation_context.h"
#include "cli/result_text.h"
#include "cli/terminal_text.h"
#include "cli/text_encoding.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct Choice {
    char letter;
    int answer;
};

constexpr Choice kYesNoAll[] = {{'y', AnswerYes}, {'a', AnswerYesAll}, {'n', AnswerNo}, {'s', AnswerNoAll}};
constexpr Choice kAbortRetryIgnore[] = {{'a', AnswerAbort}, {'r', AnswerRetry}, {'i', AnswerIgnore}};

// Asks until one of the letters is typed; fallback at the end of input or on Ctrl+C, after which
// nothing more is asked.
template <std::size_t N>
int AskLetter(JobQuestions& questions, const char* prompt, const Choice (&choices)[N], int fallback) {
    std::string line;
    while (questions.context->readLine && questions.context->readLine(prompt, line)) {
        std::size_t first = 0;
        while (first < line.size() && std::isspace(static_cast<unsigned char>(line[first]))) ++first;
        if (first < line.size() && line.find_first_not_of(" \t\r", first + 1) == std::string::npos) {
            const char typed = static_cast<char>(std::tolower(static_cast<unsigned char>(line[first])));
            for (const Choice& choice : choices)
                if (choice.letter == typed) return choice.answer;
        }
    }
    questions.interactive = false;
    return fallback;
}

// The question's text: format with each "%s" replaced by the next argument, shown safely. The
// error question's argument is a path or a stored name and is escaped whole; the other questions
// pass lines the job formatted itself around names it has already accepted, so their line breaks
// stay.
std::string FillFormat(const char* format, const std::vector<const char*>& args, bool keepNewlines) {
    std::string text;
    std::size_t next = 0;
    for (const char* p = format; *p != 0; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            text += '%';
            ++p;
        } else if (p[0] == '%' && p[1] == 's') {
            if (next < args.size() && args[next] != nullptr) text += EscapeControls(args[next], keepNewlines);
            ++next;
            ++p;
        } else {
            text += *p;
        }
    }
    return text;
}

std::size_t CountArguments(const char* format) {
    std::size_t count = 0;
    for (const char* p = format; *p != 0; ++p) {
        if (p[0] == '%' && p[1] != 0) {
            if (p[1] != '%') ++count;
            ++p;
        }
    }
    return count;
}

// A stored name ("dir\\file") with the separators the user's system shows.
std::string ShownStoredName(std::string name) {
#ifndef _WIN32
    for (char& c : name)
        if (c == '\\') c = '/';
#endif
    return name;
}

// The longest output path the job writes (the 260th byte holds the terminator). The limit is
// in the bytes of the ANSI code page: one byte a character in Windows' code pages.
constexpr std::size_t kMostPathBytes = MAX_PATH - 1;
#ifdef _WIN32
constexpr const char* kPathLengthUnit = " characters";
#else
constexpr const char* kPathLengthUnit = " bytes";
#endif

} // namespace

int AnswerJobQuestion(int buttonSet, int, int titleId, int textId, void* user, ...) {
    auto& questions = *static_cast<JobQuestions*>(user);
    const bool errorQuestion = (buttonSet & ButtonSetAbortRetryIgnore) != 0;

    // The string table's texts are in the ANSI code page, like the job's paths.
    char ansiHeading[256] = {};
    char ansiFormat[1024] = {};
    if (titleId != 0) LoadUiText(static_cast<unsigned>(titleId), ansiHeading, sizeof ansiHeading);
    if (textId != 0) LoadUiText(static_cast<unsigned>(textId), ansiFormat, sizeof ansiFormat);
    const std::string heading = AnsiToUtf8(ansiHeading);
    const std::string format = AnsiToUtf8(ansiFormat);
    // Every argument of the job's questions is a string; the error question's only one is the path.
    va_list list;
    va_start(list, user);
    std::vector<std::string> shown;
    std::size_t firstBytes = 0;
    for (std::size_t i = 0, count = CountArguments(format.c_str()); i < count; ++i) {
        const char* arg = va_arg(list, const char*);
        if (i == 0 && arg != nullptr) firstBytes = std::strlen(arg);
        shown.push_back(arg != nullptr ? questions.paths.Show(arg) : std::string());
    }
    va_end(list);
    const EntryExtractor* job = questions.job;
    const bool refused = errorQuestion && job != nullptr && job->lastEntryNameRefused && !shown.empty();
    // A refused name is the stored one, which the job joins to the destination: that length (in
    // the job's bytes) counts, and the name shows with the user's separators.
    const std::size_t pathLength = refused ? questions.paths.JobDestinationLength() + firstBytes : 0;
    if (refused) shown[0] = ShownStoredName(shown[0]);
    std::vector<const char*> args;
    for (const std::string& arg : shown) args.push_back(arg.c_str());
    const char* path = errorQuestion && !args.empty() ? args[0] : nullptr;

    const int unattended = errorQuestion && questions.keepGoing ? AnswerIgnore : AnswerAbort;
    int answer = errorQuestion ? unattended : AnswerNo;
    if (questions.interactive && questions.context != nullptr && (!errorQuestion || questions.askOnError)) {
        if (questions.progress != nullptr) questions.progress->Done();
        questions.context->err << heading << "\n" << FillFormat(format.c_str(), args, !errorQuestion) << "\n";
        answer =
            errorQuestion
                ? AskLetter(questions, "[a]bort, [r]etry, [i]gnore? ", kAbortRetryIgnore, unattended)
                : AskLetter(questions, "[y]es, yes to [a]ll, [n]o, no to all [s]? ", kYesNoAll, AnswerNo);
    }
    if (errorQuestion && answer != AnswerRetry) {
        questions.failures.push_back({path != nullptr ? EscapeControls(path) : std::string(),
                                      answer == AnswerIgnore, job != nullptr ? job->lastEntryError : 0,
                                      refused, pathLength});
    }
    return answer;
}

int ReportJobProgress(ProgressInfo* record, void* user) {
    // Nothing to show before the job knows its total (while the catalogue is read).
    if (user != nullptr && record != nullptr && record->total != 0)
        static_cast<ProgressReporter*>(user)->Progress(record->done, record->total);
    return 0;
}

std::string FailureText(const JobQuestions::Failure& failure) {
    if (failure.nameRefused && failure.pathLength > kMostPathBytes)
        return "path too long: " + std::to_string(failure.pathLength) + kPathLengthUnit + ", at most " +
               std::to_string(kMostPathBytes);
    if (failure.nameRefused)
        return "refused: the stored name leads outside the folder or is not allowed as a file name";
    return failure.code != 0 ? ResultText(failure.code) : "failed";
}

std::string FolderFailureText(const char* folder, const PathDisplay& paths) {
    // The first level on the way that exists but is no folder.
    const std::string path = folder;
    for (std::size_t end = path.find('\\', 3);; end = path.find('\\', end + 1)) {
        const std::string level = path.substr(0, end);
        const DWORD attributes = GetFileAttributesA(level.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return std::string(1, '\'')
                .append(EscapeControls(paths.Show(level)))
                .append("' is a file, not a folder");
        if (end == std::string::npos) break;
    }
    return std::string("cannot create the folder '").append(EscapeControls(paths.Show(path))).append("'");
}

bool ReadAnswerLine(const char* prompt, std::string& line) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    char buffer[256];
    if (std::fgets(buffer, sizeof buffer, stdin) == nullptr) {
        // End of input, or a read that Ctrl+C interrupted (the handlers do not restart it).
        std::clearerr(stdin);
        std::fputs("\n", stderr);
        return false;
    }
    line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
}
