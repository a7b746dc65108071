// Result codes shared by every operation: 0 is success, negative codes are errors, and the
// 13xx positive codes are the user's answers (cancel, retry, ignore).
#pragma once

#include <cstdint>

using ResultCode = std::int32_t;

inline constexpr ResultCode ResultOk = 0;
inline constexpr ResultCode ErrNoMemory = -2;
inline constexpr ResultCode ErrCreateFile = -6;
inline constexpr ResultCode ErrCreate = -8;
inline constexpr ResultCode ErrWrite = -10;
inline constexpr ResultCode ErrRead = -11;
inline constexpr ResultCode ErrBadPassword = -13;
inline constexpr ResultCode ErrNullTable = -14;
inline constexpr ResultCode ErrFailed = -15;
inline constexpr ResultCode ErrInflateBuffer = -16;
inline constexpr ResultCode ErrTableVersion = -17;
inline constexpr ResultCode ErrException = -19;
inline constexpr ResultCode ErrData = -20;
inline constexpr ResultCode ErrSystem = -22;
inline constexpr ResultCode ErrVersion = -1288;
inline constexpr ResultCode SigFile = -1290;
inline constexpr ResultCode SigArchive = -1291;
inline constexpr ResultCode ErrDecrypt = -1300;
inline constexpr ResultCode ErrCrc = -1304;
inline constexpr ResultCode ErrEntryFailed = -1307;
inline constexpr ResultCode ErrPadding = -1311;
inline constexpr ResultCode ErrNoSpace = -1315;
inline constexpr ResultCode ErrNotArchive = -1318;
inline constexpr ResultCode ErrInflateStream = -1319;
inline constexpr ResultCode ErrInflateData = -1320;
inline constexpr ResultCode ErrInflateVersion = -1321;
// A catalogue with more entries than the extractor keeps, or that decodes out of all proportion
// to its stored size: a damaged or hostile archive, refused before its entries fill memory.
inline constexpr ResultCode ErrCatalogueTooLarge = -1330;

inline constexpr ResultCode ResultAborted = 1301;
inline constexpr ResultCode ResultRetry = 1302;
inline constexpr ResultCode ResultIgnore = 1303;

// Answers of the question boxes.
inline constexpr int AnswerYes = 6;
inline constexpr int AnswerNo = 7;
inline constexpr int AnswerYesAll = 700;
inline constexpr int AnswerNoAll = 701;
inline constexpr int AnswerAbort = 3;
inline constexpr int AnswerRetry = 4;
inline constexpr int AnswerIgnore = 5;

inline constexpr int ButtonSetYesNoAll = 0x3C;
inline constexpr int ButtonSetAbortRetryIgnore = 0x1C0;
