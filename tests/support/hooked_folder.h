// A folder held open by the file system a test wrapper passes calls to, with each call on it
// handed first to the wrapper as a call of its kind on the joined path: a walk through held
// folders is observed, or failed, like one by path.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "support/failing_file_system.h"
#include "util/winpath.h"

namespace orvik::testing {

class HookedFolder final : public platform::OpenFolder {
public:
    // Called before each call; an error it gives is answered instead of making the call.
    using Hook = std::function<std::optional<Error>(FsOp op, const std::string& path)>;

    HookedFolder(std::unique_ptr<platform::OpenFolder> inner, std::string path, Hook hook)
        : m_inner(std::move(inner)), m_path(std::move(path)), m_hook(std::move(hook)) {}

    // The folder `path` opened by `fs`, hooked; what `fs` answers when it cannot open it.
    static Result<std::unique_ptr<platform::OpenFolder>> open(platform::FileSystem& fs, std::string_view path,
                                                              Hook hook) {
        auto inner = TRY(fs.open_folder(path));
        return std::unique_ptr<platform::OpenFolder>(new HookedFolder(std::move(inner), std::string(path), std::move(hook)));
    }

    Status remove_file(std::string_view name) override {
        if (auto failed = m_hook(FsOp::RemoveFile, at(name))) return std::move(*failed);
        return m_inner->remove_file(name);
    }
    Status remove_file_even_read_only(std::string_view name) override {
        if (auto failed = m_hook(FsOp::RemoveFile, at(name))) return std::move(*failed);
        return m_inner->remove_file_even_read_only(name);
    }
    Result<platform::FileStat> stat(std::string_view name) override {
        if (auto failed = m_hook(FsOp::Stat, at(name))) return std::move(*failed);
        return m_inner->stat(name);
    }
    Result<std::unique_ptr<platform::FileReader>> open_read(std::string_view name) override {
        if (auto failed = m_hook(FsOp::OpenRead, at(name))) return std::move(*failed);
        return m_inner->open_read(name);
    }
    Result<std::vector<platform::DirEntry>> list() override {
        if (auto failed = m_hook(FsOp::List, m_path)) return std::move(*failed);
        return m_inner->list();
    }
    Result<std::unique_ptr<platform::OpenFolder>> open_folder(std::string_view name,
                                                              const platform::FileStat& listed) override {
        auto inner = TRY(m_inner->open_folder(name, listed));
        return std::unique_ptr<platform::OpenFolder>(new HookedFolder(std::move(inner), at(name), m_hook));
    }
    Status check_removable(std::string_view name, const platform::FileStat& listed) override {
        if (auto failed = m_hook(FsOp::Stat, at(name))) return std::move(*failed);
        return m_inner->check_removable(name, listed);
    }
    // Reported as the removal of a folder or of a file, as the entry was listed.
    Status remove_as_is(std::string_view name, const platform::FileStat& listed) override {
        FsOp op = listed.is_directory() ? FsOp::RemoveDirectory : FsOp::RemoveFile;
        if (auto failed = m_hook(op, at(name))) return std::move(*failed);
        return m_inner->remove_as_is(name, listed);
    }

private:
    std::string at(std::string_view name) const { return winpath::join(m_path, name); }

    std::unique_ptr<platform::OpenFolder> m_inner;
    std::string m_path;
    Hook m_hook;
};

}  // namespace orvik::testing
