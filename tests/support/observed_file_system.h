// A FileSystem that passes every call to another one and lets a test act just before each call:
// plant a link at the moment a walk reaches some step, or end the process there.
// create_admin_folder and write_admin_file are left to the interface's own (create_directory,
// then admin_only_folder and the removal of a folder refused; stat, then write_file), each
// through this one.
#pragma once

#include <functional>
#include <string_view>

#include "platform/file_system.h"
#include "support/failing_file_system.h"
#include "support/hooked_folder.h"

namespace orvik::testing {

class ObservedFileSystem final : public platform::FileSystem {
public:
    // Called before each call with its kind and path (`to` for rename and copy: the second one).
    using Observer = std::function<void(FsOp op, std::string_view path, std::string_view to)>;

    ObservedFileSystem(platform::FileSystem& inner, Observer before) : m_inner(inner), m_before(std::move(before)) {}

    platform::FileSystem& inner() { return m_inner; }

    Result<platform::FileStat> stat(std::string_view path) override {
        m_before(FsOp::Stat, path, {});
        return m_inner.stat(path);
    }
    Result<std::vector<platform::DirEntry>> list(std::string_view folder) override {
        m_before(FsOp::List, folder, {});
        return m_inner.list(folder);
    }
    Result<std::unique_ptr<platform::FileReader>> open_read(std::string_view path) override {
        m_before(FsOp::OpenRead, path, {});
        return m_inner.open_read(path);
    }
    Result<std::string> read_file(std::string_view path) override {
        m_before(FsOp::ReadFile, path, {});
        return m_inner.read_file(path);
    }
    Status write_file(std::string_view path, std::string_view bytes, platform::Flush flush) override {
        m_before(FsOp::WriteFile, path, {});
        return m_inner.write_file(path, bytes, flush);
    }
    Status remove_file(std::string_view path) override {
        m_before(FsOp::RemoveFile, path, {});
        return m_inner.remove_file(path);
    }
    Status remove_directory(std::string_view path) override {
        m_before(FsOp::RemoveDirectory, path, {});
        return m_inner.remove_directory(path);
    }
    Status create_directory(std::string_view path) override {
        m_before(FsOp::CreateDirectory, path, {});
        return m_inner.create_directory(path);
    }
    Status rename(std::string_view from, std::string_view to, platform::Replace replace) override {
        m_before(FsOp::Rename, from, to);
        return m_inner.rename(from, to, replace);
    }
    Status copy_file(std::string_view from, std::string_view to,
                     const std::function<void(uint64_t)>& progress = {}) override {
        m_before(FsOp::CopyFile, from, to);
        return m_inner.copy_file(from, to, progress);
    }
    Status set_attributes(std::string_view path, uint32_t attributes) override {
        m_before(FsOp::SetAttributes, path, {});
        return m_inner.set_attributes(path, attributes);
    }
    Status create_junction(std::string_view path, std::string_view target) override {
        m_before(FsOp::CreateJunction, path, target);
        return m_inner.create_junction(path, target);
    }
    Result<std::string> read_junction(std::string_view path) override {
        m_before(FsOp::ReadJunction, path, {});
        return m_inner.read_junction(path);
    }
    Result<std::string> final_path(std::string_view path) override {
        m_before(FsOp::FinalPath, path, {});
        return m_inner.final_path(path);
    }
    Result<bool> admin_only_folder(std::string_view path) override {
        m_before(FsOp::AdminOnlyFolder, path, {});
        return m_inner.admin_only_folder(path);
    }
    // The inner file system's folder, each call on it observed as a call by its joined path.
    Result<std::unique_ptr<platform::OpenFolder>> open_folder(std::string_view path) override {
        return HookedFolder::open(m_inner, path, [this](FsOp op, const std::string& at) -> std::optional<Error> {
            m_before(op, at, {});
            return std::nullopt;
        });
    }

private:
    platform::FileSystem& m_inner;
    Observer m_before;
};

// The calls that change something on disk.
inline bool is_change(FsOp op) {
    switch (op) {
        case FsOp::WriteFile:
        case FsOp::RemoveFile:
        case FsOp::RemoveDirectory:
        case FsOp::CreateDirectory:
        case FsOp::Rename:
        case FsOp::CopyFile:
        case FsOp::SetAttributes:
        case FsOp::CreateJunction:
            return true;
        default:
            return false;
    }
}

}  // namespace orvik::testing
