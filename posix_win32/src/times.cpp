// FILETIME (100 ns ticks since 1601-01-01 UTC) against POSIX time and calendar dates.
#include "internal.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <thread>

using namespace posix_win32;

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kTicksPerDay = kTicksPerSecond * 86400;
// These are the whole days from 1601-01-01 to 1970-01-01: 369 years of 365 days plus 89 leap days,
// since 1700, 1800 and 1900 are not leap years.
constexpr std::int64_t kDaysFrom1601To1970 = 134774;

// Reads the two words as one 64-bit value and reinterprets it as signed, so a FILETIME above
// INT64_MAX comes out negative, and FileTimeToSystemTime rejects it.
std::int64_t Ticks(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

// A FILETIME as a count of ticks, clamped to what Windows accepts (0 to INT64_MAX): the unsigned
// values above are invalid there, and taking them as negative would wrap the arithmetic below.
std::int64_t ClampedTicks(const FILETIME& time) {
    const std::uint64_t value = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return value > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value);
}

// a + b for b of either sign, held within 0 to INT64_MAX.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    // Expects a to be within 0 to INT64_MAX, as ClampedTicks gives it; a sum above INT64_MAX stops
    // there and one below 0 stops at 0, so a = 5 with b = -10 gives 0.
    if (b > 0 && a > INT64_MAX - b) return INT64_MAX;
    if (b < 0 && a < -b) return 0;
    return a + b;
}

FILETIME FromTicks(std::int64_t ticks) {
    const auto value = static_cast<std::uint64_t>(ticks);
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Counts years from March so the leap day is the last day of a year, which puts January and
    // February in the year before.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Shifts the count so 1970-01-01 is day 0: for 1970, 1, 1 the year becomes 1969, era 4,
    // yearOfEra 369, dayOfYear 306 and dayOfEra 135080, and 4 * 146097 + 135080 = 719468.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
}

bool IsLeapYear(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

} // namespace

namespace posix_win32 {

FILETIME FileTimeFromTimespec(const timespec& time) {
    // Times the file system holds beyond what a FILETIME can say end at its first or last tick.
    constexpr std::int64_t kLatestSecond = (INT64_MAX - kUnixEpochTicks) / kTicksPerSecond - 1;
    constexpr std::int64_t kEarliestSecond = -kUnixEpochTicks / kTicksPerSecond;
    const auto seconds = static_cast<std::int64_t>(time.tv_sec);
    if (seconds > kLatestSecond) return FromTicks(INT64_MAX);
    if (seconds < kEarliestSecond) return FromTicks(0);
    // tv_nsec / 100 drops the part below 100 ns, so tv_sec 1 with tv_nsec 250 gives 10,000,002
    // ticks after the Unix epoch.
    return FromTicks(seconds * kTicksPerSecond + time.tv_nsec / 100 + kUnixEpochTicks);
}

timespec TimespecFromFileTime(const FILETIME& time) {
    const std::int64_t ticks = ClampedTicks(time) - kUnixEpochTicks;
    std::int64_t seconds = ticks / kTicksPerSecond;
    std::int64_t rest = ticks % kTicksPerSecond;
    // C++ division truncates toward zero, so before 1970 the remainder is negative and one second
    // is borrowed: -5 ticks gives seconds 0 and rest -5, then seconds -1 and rest 9,999,995, which
    // is tv_nsec 999,999,500.
    if (rest < 0) {
        rest += kTicksPerSecond;
        --seconds;
    }
    return timespec{static_cast<time_t>(seconds), static_cast<long>(rest * 100)};
}

bool StatWithCreation(int dirFd, const char* path, int flags, struct stat& info, FILETIME& creation) {
    struct statx extended {};
    // AT_STATX_SYNC_AS_STAT gives the same syncing as stat, and STATX_BTIME asks for the birth
    // time on top of the basic fields.
    if (statx(dirFd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &extended) == 0) {
        const auto time = [](const statx_timestamp& t) {
            return timespec{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)};
        };
        // Starting from zero means that fields not copied here, such as st_rdev, st_blksize and
        // st_blocks, stay 0.
        info = {};
        info.st_dev = makedev(extended.stx_dev_major, extended.stx_dev_minor);
        info.st_ino = extended.stx_ino;
        info.st_mode = extended.stx_mode;
        info.st_nlink = extended.stx_nlink;
        info.st_uid = extended.stx_uid;
        info.st_gid = extended.stx_gid;
        info.st_size = static_cast<off_t>(extended.stx_size);
        info.st_atim = time(extended.stx_atime);
        info.st_mtim = time(extended.stx_mtime);
        info.st_ctim = time(extended.stx_ctime);
        // When the file system reports no birth time, stx_mask lacks STATX_BTIME and creation
        // falls back to the estimate below, with info already filled.
        if ((extended.stx_mask & STATX_BTIME) != 0) {
            creation = FileTimeFromTimespec(time(extended.stx_btime));
            return true;
        }
    } else if (errno != ENOSYS || fstatat(dirFd, path, &info, flags) != 0) {
        return false;
    }
    // Without a birth time, creation is the earlier of the change and modification times.
    const bool changeIsEarlier =
        info.st_ctim.tv_sec < info.st_mtim.tv_sec ||
        (info.st_ctim.tv_sec == info.st_mtim.tv_sec && info.st_ctim.tv_nsec < info.st_mtim.tv_nsec);
    creation = FileTimeFromTimespec(changeIsEarlier ? info.st_ctim : info.st_mtim);
    return true;
}

} // namespace posix_win32

BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local) {
    if (utc == nullptr || local == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    // The zone offset in force at that moment (Windows applies today's offset to every date,
    // which puts summer dates an hour off in winter).
    const std::int64_t ticks = ClampedTicks(*utc);
    const std::int64_t seconds = ticks / kTicksPerSecond - kUnixEpochTicks / kTicksPerSecond;
    const time_t moment = static_cast<time_t>(seconds);
    tm parts{};
    long offset = 0;
    // tm_gmtoff holds the seconds east of UTC at that moment, and if localtime_r fails the offset
    // stays 0, so the time comes back unchanged; an offset of 3600 adds 36,000,000,000 ticks, and
    // SaturatingAdd keeps the result within 0 to INT64_MAX.
    if (localtime_r(&moment, &parts) != nullptr) offset = parts.tm_gmtoff;
    *local = FromTicks(SaturatingAdd(ticks, static_cast<std::int64_t>(offset) * kTicksPerSecond));
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* time, LPSYSTEMTIME system) {
    if (time == nullptr || system == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    const std::int64_t ticks = Ticks(*time);
    if (ticks < 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    const std::int64_t days = ticks / kTicksPerDay;
    const std::int64_t ofDay = ticks % kTicksPerDay;
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    // Days since 1601 become days since 1970 for CivilFromDays, so ticks 0 gives day -134774,
    // which is 1601-01-01.
    CivilFromDays(days - kDaysFrom1601To1970, year, month, day);
    system->wYear = static_cast<WORD>(year);
    system->wMonth = static_cast<WORD>(month);
    system->wDay = static_cast<WORD>(day);
    system->wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday
    // 12:34:56.789 is 452,967,890,000 ticks into the day, which gives hour 12, 754 % 60 = 34
    // minutes, 45296 % 60 = 56 seconds and 45,296,789 % 1000 = 789 ms.
    system->wHour = static_cast<WORD>(ofDay / (kTicksPerSecond * 3600));
    system->wMinute = static_cast<WORD>(ofDay / (kTicksPerSecond * 60) % 60);
    system->wSecond = static_cast<WORD>(ofDay / kTicksPerSecond % 60);
    system->wMilliseconds = static_cast<WORD>(ofDay / 10000 % 1000);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* system, LPFILETIME time) {
    if (system == nullptr || time == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    const SYSTEMTIME& s = *system;
    // Because || evaluates left to right, the month is checked before DaysInMonth indexes its
    // table with it. The year range keeps every accepted date within INT64_MAX ticks, whose last
    // day falls in 30828. wDayOfWeek is ignored.
    if (s.wYear < 1601 || s.wYear > 30827 || s.wMonth < 1 || s.wMonth > 12 || s.wDay < 1 ||
        s.wDay > DaysInMonth(s.wYear, s.wMonth) || s.wHour > 23 || s.wMinute > 59 || s.wSecond > 59 ||
        s.wMilliseconds > 999)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    // These are the days since 1601-01-01, so that date gives -134774 + 134774 = 0 and its
    // midnight is tick 0.
    const std::int64_t days = DaysFromCivil(s.wYear, s.wMonth, s.wDay) + kDaysFrom1601To1970;
    const std::int64_t seconds = ((days * 24 + s.wHour) * 60 + s.wMinute) * 60 + s.wSecond;
    *time = FromTicks(seconds * kTicksPerSecond + s.wMilliseconds * std::int64_t{10000});
    return TRUE;
}

void GetSystemTimeAsFileTime(LPFILETIME time) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (time) *time = FileTimeFromTimespec(now);
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
