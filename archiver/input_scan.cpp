#include "archiver/input_scan.h"

#include "archive/stored_names.h"
#include "archiver/code_page.h"
#include "pipeline/cancel_signal.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace {

class Scanner {
public:
    Scanner(const std::filesystem::path& archive, const ScanRules& scanRules, CancelSignal* cancelSignal,
            InputScan& result)
        : archivePath(archive), rules(scanRules), cancel(cancelSignal), scan(result) {
        SourceInfo info;
        std::string ignored;
        archiveExists = DescribeSource(archivePath, info, ignored) && info.kind == SourceKind::File;
    }

    std::string AddInput(const std::string& text);

private:
    // described: what the caller already knows of path, or null to look.
    std::string AddPath(const std::filesystem::path& path, const WideString& component,
                        const WideString& name, const SourceInfo* described);
    // children: the folder's entries, listed before the folder itself is added.
    std::string AddFolderContents(const std::vector<std::filesystem::path>& children,
                                  const WideString& folderName);
    // False with the reason when the folder cannot be read.
    static bool ListFolder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& children,
                           std::string& error);
    void LeaveOut(const std::filesystem::path& path, const std::string& reason) {
        scan.warnings.push_back(QuotedPath(path) + ": " + reason);
        ++scan.unreadable;
    }
    bool IsArchiveItself(const std::filesystem::path& path) const {
        return archiveExists && path.filename() == archivePath.filename() && SameFile(path, archivePath);
    }

    std::filesystem::path archivePath;
    bool archiveExists = false;
    const ScanRules& rules;
    CancelSignal* cancel;
    InputScan& scan;
    std::set<WideString> topLevelNames;
};

std::string Scanner::AddInput(const std::string& text) {
    std::filesystem::path given;
    if (!PathFromAnsi(text, given)) return "'" + text + "': the name is not valid text";
    std::error_code ec;
    std::filesystem::path path = text.empty() ? given : std::filesystem::absolute(given, ec);
    if (text.empty() || ec) return QuotedPath(given) + ": no such file or folder";
    path = path.lexically_normal();
    // "folder/" and "folder/." name the folder itself.
    if (!path.has_filename() && path != path.root_path()) path = path.parent_path();

    SourceInfo info;
    std::string error;
    if (!DescribeSource(path, info, error)) {
        LeaveOut(given, "cannot be read: " + error);
        return {};
    }
    // Named but not there: left out with a warning, as tar and zip do; the run then ends with
    // failure (or, with --strict, writes nothing).
    if (info.kind == SourceKind::Missing) {
        LeaveOut(given, "no such file or folder");
        return {};
    }
    if (!path.has_filename() || path == path.root_path())
        return QuotedPath(given) +
               ": a whole drive or the root has no name to store; name its contents instead";

    WideString name;
    if (!NameComponentToWide(path.filename(), name)) return QuotedPath(path) + ": the name is not valid text";
    // A link the user named is followed, as what it leads to is what was asked for; it is stored
    // under the link's own name. Links met inside folders are not followed.
    if (info.kind == SourceKind::SymbolicLink) {
        std::filesystem::path target;
        if (!DescribeLinkTarget(path, target, info, error)) return QuotedPath(given) + ": " + error;
        if (info.kind == SourceKind::Missing) {
            LeaveOut(given, "a symbolic link to something that does not exist");
            return {};
        }
        path = target;
    }
    // Inside a folder the old archive is just skipped; named as an input (or through a link) it
    // would be replaced by an archive without it, which cannot be what was meant.
    if (info.kind == SourceKind::File && archiveExists && SameFile(path, archivePath))
        return QuotedPath(given) + ": this is the archive being written; it cannot be an input too";
    if (info.kind == SourceKind::File || info.kind == SourceKind::Directory) {
        if (!topLevelNames.insert(name).second)
            return QuotedPath(given) + ": another input has the same name in the archive";
    }
    return AddPath(path, name, name, &info);
}

std::string Scanner::AddPath(const std::filesystem::path& path, const WideString& component,
                             const WideString& name, const SourceInfo* described) {
    // Before any other look at it: what is left out may be anything.
    if (rules.excluded && rules.excluded(name)) return {};
    if (HasForbiddenCharacter(component))
        return QuotedPath(path) + ": the name holds a character that Windows does not allow in names";
    if (!IsSafeNameComponent(component))
        return QuotedPath(path) +
               ": Windows cannot use this name (a device name, or it ends in a dot or space)";
    if (name.size() > kMaxStoredNameUnits)
        return QuotedPath(path) + ": the name in the archive is longer than 259 characters (" +
               std::to_string(name.size()) + ")";
    // Every such name is collected, so that one refusal names them all.
    if (!RepresentableInCodePage(component, rules.codePage)) scan.unrepresentable.push_back(QuotedPath(path));
    SourceInfo info;
    std::string error;
    if (described != nullptr) {
        info = *described;
    } else if (!DescribeSource(path, info, error)) {
        LeaveOut(path, "cannot be read: " + error);
        return {};
    }
    switch (info.kind) {
    case SourceKind::Missing: // removed while the folder was read
        LeaveOut(path, "disappeared");
        return {};
    case SourceKind::SymbolicLink:
        scan.warnings.push_back(QuotedPath(path) +
                                ": symbolic link, skipped (links inside folders are not followed)");
        return {};
    case SourceKind::Other: // a pipe, socket or device: never opened (a pipe would block)
        scan.warnings.push_back(QuotedPath(path) + ": not a regular file or folder, skipped");
        return {};
    case SourceKind::File:
        if (IsArchiveItself(path)) {
            scan.warnings.push_back(QuotedPath(path) + ": the archive being written, skipped");
            return {};
        }
        scan.items.push_back(InputItem{path, name, info});
        scan.totalBytes += info.size;
        ++scan.files;
        return {};
    case SourceKind::Directory: {
        if (cancel != nullptr && cancel->CheckCancel() != 0) return "cancelled";
        // A folder that cannot be read is left out whole: an empty folder in its place would
        // pass for what it held.
        std::vector<std::filesystem::path> children;
        if (!ListFolder(path, children, error)) {
            LeaveOut(path, "cannot read the folder: " + error);
            return {};
        }
        scan.items.push_back(InputItem{path, name, info});
        ++scan.folders;
        return AddFolderContents(children, name);
    }
    }
    return {};
}

bool Scanner::ListFolder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& children,
                         std::string& error) {
    if (SourceFile::DeniedForTests(folder)) {
        error = std::make_error_code(std::errc::permission_denied).message();
        return false;
    }
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    const std::filesystem::directory_iterator end;
    for (; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    if (ec) {
        error = ec.message();
        return false;
    }
    // A stable order, so the same tree gives the same catalogue.
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return a.filename().native() < b.filename().native(); });
    return true;
}

std::string Scanner::AddFolderContents(const std::vector<std::filesystem::path>& children,
                                       const WideString& folderName) {
    for (const auto& child : children) {
        WideString component;
        if (!NameComponentToWide(child.filename(), component))
            return QuotedPath(child) + ": the name is not valid text";
        WideString name = folderName;
        name += static_cast<WCHAR>('\\');
        name += component;
        const std::string error = AddPath(child, component, name, nullptr);
        if (!error.empty()) return error;
    }
    return {};
}

} // namespace

std::string ScanInputs(const std::vector<std::string>& inputs, const std::filesystem::path& archivePath,
                       const ScanRules& rules, CancelSignal* cancel, InputScan& scan) {
    scan = InputScan{};
    Scanner scanner(archivePath, rules, cancel, scan);
    for (const auto& input : inputs) {
        const std::string error = scanner.AddInput(input);
        if (!error.empty()) return error;
    }
    return {};
}
