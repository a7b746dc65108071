// The job's callbacks on the terminal: the progress bar, and the questions (overwrite, create a
// folder, Abort / Retry / Ignore after an error) shown with their texts from the string table and
// answered with a letter. Without a terminal nothing is asked: existing files are kept and an
// error aborts.
#pragma once

#include "archive/extraction_job.h"
#include "cli/cli_context.h"
#include "cli/progress_bar.h"
#include "cli/job_path.h"
#include "pipeline/operation_context.h"

#include <string>
#include <vector>

struct JobQuestions {
    CliContext* context = nullptr;
    bool interactive = false;             // ask on the terminal; else answer without asking
    bool keepGoing = false;               // a file that fails is left out and the next one follows
    bool askOnError = true;               // on the terminal, ask what to do about a failed file
    ProgressReporter* progress = nullptr; // its line is ended before a question
    const EntryExtractor* job = nullptr;  // tells why an entry failed
    PathDisplay paths;                    // the job's paths as the user wrote them

    struct Failure {
        std::string path;           // the file concerned, shown safely
        bool ignored;               // the user chose Ignore: the extraction went on without it
        ResultCode code;            // the entry's result, as the job told it (0: not known)
        bool nameRefused;           // the stored name itself was refused
        std::size_t pathLength = 0; // of a refused name joined to the destination, in the job's bytes
    };
    std::vector<Failure> failures;
};

// promptFn of the job; user is a JobQuestions.
int AnswerJobQuestion(int buttonSet, int captionId, int titleId, int textId, void* user, ...);
// progressFn of the job; user is a ProgressReporter, or null to draw nothing.
int ReportJobProgress(ProgressInfo* record, void* user);

// What went wrong with the entry, in English.
std::string FailureText(const JobQuestions::Failure& failure);

// Why the folder of an entry could not be made to exist: a file in its way, or not creatable.
std::string FolderFailureText(const char* folder, const PathDisplay& paths);

// Reads one answer line from standard input after writing prompt to standard error (with echo);
// false at the end of input or when Ctrl+C interrupted the read.
bool ReadAnswerLine(const char* prompt, std::string& line);
