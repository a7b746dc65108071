/*
 * Turns result codes into the tool's short English messages, with the numeric code appended on
 * request for --verbose output. Codes that leave the user with the same remedy share one message.
 * Any code not listed becomes "unknown error".
 */
#include "cli/result_text.h"

std::string ResultText(ResultCode code) {
    switch (code) {
    // Success is tested as the literal 0 rather than a named constant.
    case 0:
        return "success";
    case ResultAborted:
        return "cancelled";
    case ErrBadPassword:
        return "wrong password";
    case ErrCrc:
        return "archive is damaged (CRC mismatch)";
    case ErrNotArchive:
        return "not an archive";
    case ErrVersion:
        return "newer format version";
    case ErrNoSpace:
        return "not enough free space";
    case ErrWrite:
        return "cannot write the file";
    case ErrCreate:
    // Both creation failures read the same to the user.
    case ErrCreateFile:
        return "cannot create the file";
    case ErrRead:
        return "cannot read the archive (short read: cut short?)";
    case ErrDecrypt:
        return "archive is damaged (decryption failed)";
    case ErrPadding:
        return "archive is damaged (wrong padding after decryption)";
    case ErrInflateBuffer:
        return "archive is damaged (compressed data cut short)";
    case ErrData:
    case ErrInflateData:
    // Three distinct decoding failures share one message.
    case ErrInflateStream:
        return "archive is damaged (data error)";
    case ErrInflateVersion:
        return "unsupported compression";
    case ErrCatalogueTooLarge:
        return "archive refused (catalogue too large, or out of proportion to its stored size)";
    case ErrException:
        return "internal error";
    case ErrNoMemory:
        return "out of memory";
    case ErrEntryFailed:
        return "the entry could not be processed";
    case ErrFailed:
        return "failed";
    default:
        // Any code not listed here reads as "unknown error"; with verbose the number is still
        // shown beside it.
        return "unknown error";
    }
}

std::string ResultTextWithCode(ResultCode code) {
    // Example: ErrCrc gives "archive is damaged (CRC mismatch) (code N)", where N is the code's
    // value printed by std::to_string.
    return ResultText(code) + " (code " + std::to_string(code) + ")";
}

std::string ResultMessage(ResultCode code, bool verbose) {
    return verbose ? ResultTextWithCode(code) : ResultText(code);
}
