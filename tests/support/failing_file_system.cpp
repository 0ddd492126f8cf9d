#include "support/failing_file_system.h"

#include <optional>

#include "support/hooked_folder.h"

namespace orvik::testing {

std::string_view fs_op_name(FsOp op) {
    static constexpr std::string_view kNames[] = {"stat",         "list",        "open_read",  "read_file",
                                                  "write_file",   "remove_file", "remove_directory",
                                                  "create_directory", "rename",  "copy_file",  "set_attributes",
                                                  "create_junction",  "read_junction", "final_path",
                                                  "admin_only_folder"};
    return kNames[static_cast<int>(op)];
}

void FailingFileSystem::fail_nth(FsOp op, int n, ErrorCode code) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_rules.push_back(Rule{op, n, n, {}, code});
}

void FailingFileSystem::fail_from(FsOp op, int n, ErrorCode code) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_rules.push_back(Rule{op, n, 0, {}, code});
}

void FailingFileSystem::fail_path(FsOp op, std::string fragment, ErrorCode code) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_rules.push_back(Rule{op, 0, 0, std::move(fragment), code});
}

int FailingFileSystem::calls(FsOp op) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls[static_cast<int>(op)];
}

int FailingFileSystem::failures() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_failures;
}

void FailingFileSystem::reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_rules.clear();
    for (int& c : m_calls) c = 0;
    m_failures = 0;
}

bool FailingFileSystem::is_injected(const Error& error) { return error.call().rfind("injected ", 0) == 0; }

std::optional<Error> FailingFileSystem::check(FsOp op, std::string_view path, std::string_view other) {
    std::lock_guard<std::mutex> guard(m_lock);
    int n = ++m_calls[static_cast<int>(op)];
    for (const auto& rule : m_rules) {
        if (rule.op != op) continue;
        if (rule.from > 0 && (n < rule.from || (rule.to > 0 && n > rule.to))) continue;
        if (!rule.fragment.empty() && path.find(rule.fragment) == std::string_view::npos &&
            other.find(rule.fragment) == std::string_view::npos)
            continue;
        ++m_failures;
        return Error(rule.code, system_error_text(rule.code),
                     "injected " + std::string(fs_op_name(op)) + " #" + std::to_string(n) + " " + std::string(path));
    }
    return std::nullopt;
}

#define ORVIK_INJECT(op, ...) \
    if (auto injected = check(op, __VA_ARGS__)) return std::move(*injected)

Result<platform::FileStat> FailingFileSystem::stat(std::string_view path) {
    ORVIK_INJECT(FsOp::Stat, path);
    return m_inner.stat(path);
}
Result<std::vector<platform::DirEntry>> FailingFileSystem::list(std::string_view folder) {
    ORVIK_INJECT(FsOp::List, folder);
    return m_inner.list(folder);
}
Result<std::unique_ptr<platform::FileReader>> FailingFileSystem::open_read(std::string_view path) {
    ORVIK_INJECT(FsOp::OpenRead, path);
    return m_inner.open_read(path);
}
Result<std::string> FailingFileSystem::read_file(std::string_view path) {
    ORVIK_INJECT(FsOp::ReadFile, path);
    return m_inner.read_file(path);
}
Status FailingFileSystem::write_file(std::string_view path, std::string_view bytes, platform::Flush flush) {
    ORVIK_INJECT(FsOp::WriteFile, path);
    return m_inner.write_file(path, bytes, flush);
}
Status FailingFileSystem::remove_file(std::string_view path) {
    ORVIK_INJECT(FsOp::RemoveFile, path);
    return m_inner.remove_file(path);
}
Status FailingFileSystem::remove_directory(std::string_view path) {
    ORVIK_INJECT(FsOp::RemoveDirectory, path);
    return m_inner.remove_directory(path);
}
Status FailingFileSystem::create_directory(std::string_view path) {
    ORVIK_INJECT(FsOp::CreateDirectory, path);
    return m_inner.create_directory(path);
}
Status FailingFileSystem::rename(std::string_view from, std::string_view to, platform::Replace replace) {
    ORVIK_INJECT(FsOp::Rename, from, to);
    return m_inner.rename(from, to, replace);
}
Status FailingFileSystem::copy_file(std::string_view from, std::string_view to,
                                    const std::function<void(uint64_t)>& progress) {
    ORVIK_INJECT(FsOp::CopyFile, from, to);
    return m_inner.copy_file(from, to, progress);
}
Status FailingFileSystem::set_attributes(std::string_view path, uint32_t attributes) {
    ORVIK_INJECT(FsOp::SetAttributes, path);
    return m_inner.set_attributes(path, attributes);
}
Status FailingFileSystem::create_junction(std::string_view path, std::string_view target) {
    ORVIK_INJECT(FsOp::CreateJunction, path, target);
    return m_inner.create_junction(path, target);
}
Result<std::string> FailingFileSystem::read_junction(std::string_view path) {
    ORVIK_INJECT(FsOp::ReadJunction, path);
    return m_inner.read_junction(path);
}
Result<std::string> FailingFileSystem::final_path(std::string_view path) {
    ORVIK_INJECT(FsOp::FinalPath, path);
    return m_inner.final_path(path);
}
Result<bool> FailingFileSystem::admin_only_folder(std::string_view path) {
    ORVIK_INJECT(FsOp::AdminOnlyFolder, path);
    return m_inner.admin_only_folder(path);
}

Result<std::unique_ptr<platform::OpenFolder>> FailingFileSystem::open_folder(std::string_view path) {
    return HookedFolder::open(m_inner, path, [this](FsOp op, const std::string& at) { return check(op, at); });
}

}  // namespace orvik::testing
