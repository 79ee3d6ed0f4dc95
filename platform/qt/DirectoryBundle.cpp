// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/qt/DirectoryBundle.h"

#include "platform/Log.h"
#include "platform/qt/QtImageDecoder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace platform::qt {

namespace {

// Icons and artwork are small; a resource file larger than this is a mistake, not a picture to decode.
constexpr std::uintmax_t kMaximumImageResourceBytes = 64 * 1024 * 1024;

// ".." is refused anywhere, so "a..b" fails too. A NUL would cut the path short once it is passed
// on as a C string. Empty text passes, which is how a resource without a type gets through.
bool isPlainName(std::string_view part)
{
    return part.find('/') == std::string_view::npos && part.find('\0') == std::string_view::npos
        && part.find("..") == std::string_view::npos;
}

// Why `path` is no resource; its status comes from stat(), which never opens it, so a FIFO cannot block.
std::string whyNoResource(const std::filesystem::file_status& status, const std::error_code& error)
{
    using std::filesystem::file_type;
    switch (status.type()) {
    case file_type::not_found:
        return "no such file";
    case file_type::directory:
        return "is a folder, not a file";
    case file_type::fifo:
        return "is a FIFO, not a file";
    case file_type::socket:
        return "is a socket, not a file";
    case file_type::block:
    case file_type::character:
        return "is a device, not a file";
    default:
        // A status that failed for another reason than a missing file, such as a folder that may
        // not be searched, ends here with its cause in `error`.
        return error ? error.message() : std::string("is not a regular file");
    }
}

} // namespace

DirectoryBundle::DirectoryBundle(std::string resourceDirectory, std::shared_ptr<platform::ImageDecoder> decoder)
    : resourceDirectory_(std::move(resourceDirectory))
    , decoder_(decoder ? std::move(decoder) : std::make_shared<QtImageDecoder>())
{
}

std::shared_ptr<DirectoryBundle> DirectoryBundle::forRunningExecutable()
{
    std::error_code error;
    // On failure the path is empty, so the line below gives "../share/ravezavo", relative to the
    // working directory.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    std::filesystem::path resources = executable.parent_path() / ".." / "share" / "ravezavo";
    if (error)
        platform::logs::display.warning("cannot find the running executable (" + error.message()
            + "); resources are looked up in " + resources.string());
    // Resolves links and ".." as far as the path exists and tidies the rest, so a missing resource
    // folder still gives a usable path: /opt/x/bin/prog leads to /opt/x/share/ravezavo. Should it
    // fail, the path is tidied as text alone.
    const std::filesystem::path normal = std::filesystem::weakly_canonical(resources, error);
    return std::make_shared<DirectoryBundle>(error ? resources.lexically_normal().string() : normal.string());
}

std::optional<std::string> DirectoryBundle::pathForResource(std::string_view name, std::string_view type) const
{
    // An empty name or "." would address the folder itself or a bare extension rather than a named
    // file.
    if (name.empty() || name == "." || !isPlainName(name) || !isPlainName(type))
        return std::nullopt;
    std::string fileName(name);
    if (!type.empty()) {
        fileName += '.';
        fileName += type;
    }
    const std::filesystem::path path = std::filesystem::path(resourceDirectory_) / fileName;
    std::error_code error;
    // status() follows links, so a link to a regular file counts as a resource.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::regular)
        return path.string();
    // The set only silences repeated log lines. The file is looked at on every call, so one that
    // appears later is found.
    if (reportedMissing_.insert(path.string()).second)
        platform::logs::display.error("resource " + path.string() + ": " + whyNoResource(status, error));
    return std::nullopt;
}

platform::Image DirectoryBundle::imageForResource(std::string_view name) const
{
    // The type is left empty, so `name` must carry its own extension, as in "cover.png".
    const auto path = pathForResource(name, {});
    if (!path)
        return {};
    std::error_code error;
    // The size is checked before reading because the whole file goes into memory. A file of
    // exactly 67108864 bytes still passes.
    const std::uintmax_t size = std::filesystem::file_size(*path, error);
    if (error || size > kMaximumImageResourceBytes) {
        platform::logs::display.warning("image resource " + *path
            + " is not read: " + (error ? error.message() : std::string("larger than an image resource may be")));
        return {};
    }
    std::ifstream file(*path, std::ios::binary);
    if (!file)
        return {};
    const platform::Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return decoder_->imageWithData(bytes);
}

} // namespace platform::qt
