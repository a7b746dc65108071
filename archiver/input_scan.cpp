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
        archiveExists = DescribeSource(archivePath, info).ok() && info.kind == SourceKind::File;
    }

    Status AddInput(const std::string& text);

private:
    // described: what the caller already knows of path, or null to look.
    Status AddPath(const std::filesystem::path& path, const WideString& component, const WideString& name,
                   const SourceInfo* described);
    // children: the folder's entries, listed before the folder itself is added.
    Status AddFolderContents(const std::vector<std::filesystem::path>& children,
                             const WideString& folderName);
    // An error with the system's reason when the folder cannot be read.
    static Status ListFolder(const std::filesystem::path& folder,
                             std::vector<std::filesystem::path>& children);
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

Status Scanner::AddInput(const std::string& text) {
    std::filesystem::path given;
    if (!PathFromAnsi(text, given)) return Status::Failure("'" + text + "': the name is not valid text");
    std::error_code ec;
    std::filesystem::path path = text.empty() ? given : std::filesystem::absolute(given, ec);
    if (text.empty() || ec) return Status::Failure(QuotedPath(given) + ": no such file or folder");
    path = path.lexically_normal();
    // "folder/" and "folder/." name the folder itself.
    if (!path.has_filename() && path != path.root_path()) path = path.parent_path();

    SourceInfo info;
    if (const Status described = DescribeSource(path, info); !described.ok()) {
        LeaveOut(given, "cannot be read: " + described.message());
        return Status::Ok();
    }
    // Named but not there: left out with a warning, as tar and zip do; the run then ends with
    // failure (or, with --strict, writes nothing).
    if (info.kind == SourceKind::Missing) {
        LeaveOut(given, "no such file or folder");
        return Status::Ok();
    }
    if (!path.has_filename() || path == path.root_path())
        return Status::Failure(QuotedPath(given) +
                               ": a whole drive or the root has no name to store; name its contents instead");

    WideString name;
    if (!NameComponentToWide(path.filename(), name))
        return Status::Failure(QuotedPath(path) + ": the name is not valid text");
    // A link the user named is followed, as what it leads to is what was asked for; it is stored
    // under the link's own name. Links met inside folders are not followed.
    if (info.kind == SourceKind::SymbolicLink) {
        std::filesystem::path target;
        if (const Status described = DescribeLinkTarget(path, target, info); !described.ok())
            return described.Prefixed(QuotedPath(given) + ": ");
        if (info.kind == SourceKind::Missing) {
            LeaveOut(given, "a symbolic link to something that does not exist");
            return Status::Ok();
        }
        path = target;
    }
    // Inside a folder the old archive is just skipped; named as an input (or through a link) it
    // would be replaced by an archive without it, which cannot be what was meant.
    if (info.kind == SourceKind::File && archiveExists && SameFile(path, archivePath))
        return Status::Failure(QuotedPath(given) +
                               ": this is the archive being written; it cannot be an input too");
    if (info.kind == SourceKind::File || info.kind == SourceKind::Directory) {
        if (!topLevelNames.insert(name).second)
            return Status::Failure(QuotedPath(given) + ": another input has the same name in the archive");
    }
    return AddPath(path, name, name, &info);
}

Status Scanner::AddPath(const std::filesystem::path& path, const WideString& component,
                        const WideString& name, const SourceInfo* described) {
    // Before any other look at it: what is left out may be anything.
    if (rules.excluded && rules.excluded(name)) return Status::Ok();
    if (HasForbiddenCharacter(component))
        return Status::Failure(QuotedPath(path) +
                               ": the name holds a character that Windows does not allow in names");
    if (!IsSafeNameComponent(component))
        return Status::Failure(
            QuotedPath(path) +
            ": Windows cannot use this name (a device name, or it ends in a dot or space)");
    if (name.size() > kMaxStoredNameUnits)
        return Status::Failure(QuotedPath(path) +
                               ": the name in the archive is longer than 259 characters (" +
                               std::to_string(name.size()) + ")");
    // Every such name is collected, so that one refusal names them all.
    if (!RepresentableInCodePage(component, rules.codePage)) scan.unrepresentable.push_back(QuotedPath(path));
    SourceInfo info;
    if (described != nullptr) {
        info = *described;
    } else if (const Status describedNow = DescribeSource(path, info); !describedNow.ok()) {
        LeaveOut(path, "cannot be read: " + describedNow.message());
        return Status::Ok();
    }
    switch (info.kind) {
    case SourceKind::Missing: // removed while the folder was read
        LeaveOut(path, "disappeared");
        return Status::Ok();
    case SourceKind::SymbolicLink:
        scan.warnings.push_back(QuotedPath(path) +
                                ": symbolic link, skipped (links inside folders are not followed)");
        return Status::Ok();
    case SourceKind::Other: // a pipe, socket or device: never opened (a pipe would block)
        scan.warnings.push_back(QuotedPath(path) + ": not a regular file or folder, skipped");
        return Status::Ok();
    case SourceKind::File:
        if (IsArchiveItself(path)) {
            scan.warnings.push_back(QuotedPath(path) + ": the archive being written, skipped");
            return Status::Ok();
        }
        scan.items.push_back(InputItem{path, name, info});
        scan.totalBytes += info.size;
        ++scan.files;
        return Status::Ok();
    case SourceKind::Directory: {
        if (cancel != nullptr && cancel->CheckCancel() != 0) return Status::Cancelled();
        // A folder that cannot be read is left out whole: an empty folder in its place would
        // pass for what it held.
        std::vector<std::filesystem::path> children;
        if (const Status listed = ListFolder(path, children); !listed.ok()) {
            LeaveOut(path, "cannot read the folder: " + listed.message());
            return Status::Ok();
        }
        scan.items.push_back(InputItem{path, name, info});
        ++scan.folders;
        return AddFolderContents(children, name);
    }
    }
    return Status::Ok();
}

Status Scanner::ListFolder(const std::filesystem::path& folder,
                           std::vector<std::filesystem::path>& children) {
    if (SourceFile::DeniedForTests(folder))
        return Status::Error(ErrRead, std::make_error_code(std::errc::permission_denied).message());
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    const std::filesystem::directory_iterator end;
    for (; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    if (ec) return Status::Error(ErrRead, ec.message());
    // A stable order, so the same tree gives the same catalogue.
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return a.filename().native() < b.filename().native(); });
    return Status::Ok();
}

Status Scanner::AddFolderContents(const std::vector<std::filesystem::path>& children,
                                  const WideString& folderName) {
    for (const auto& child : children) {
        WideString component;
        if (!NameComponentToWide(child.filename(), component))
            return Status::Failure(QuotedPath(child) + ": the name is not valid text");
        WideString name = folderName;
        name += static_cast<WCHAR>('\\');
        name += component;
        const Status added = AddPath(child, component, name, nullptr);
        if (!added.ok()) return added;
    }
    return Status::Ok();
}

} // namespace

Status ScanInputs(const std::vector<std::string>& inputs, const std::filesystem::path& archivePath,
                  const ScanRules& rules, CancelSignal* cancel, InputScan& scan) {
    scan = InputScan{};
    Scanner scanner(archivePath, rules, cancel, scan);
    for (const auto& input : inputs) {
        const Status added = scanner.AddInput(input);
        if (!added.ok()) return added;
    }
    return Status::Ok();
}
