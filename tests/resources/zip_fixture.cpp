/*
 * Builds zip archives for tests and the fake tools that can go into them. write_zip turns a list
 * of entries into one archive through libarchive, taking a trailing slash in the name as the mark
 * of a folder. stub_tool returns only script text, which a caller can pass as an entry's data.
 */
#include "resources/zip_fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <stdexcept>

namespace lumetra::testing {

void write_zip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries) {
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  if (archive_write_open_filename(a, file.c_str()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
  for (const auto& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    const bool dir = !e.name.empty() && e.name.back() == '/';
    archive_entry_set_filetype(entry, dir ? AE_IFDIR : AE_IFREG);
    // Files are stored without an execute bit, so a stub script is not runnable from its stored
    // mode alone.
    archive_entry_set_perm(entry, dir ? 0755 : 0600);
    archive_entry_set_size(entry, dir ? 0 : static_cast<la_int64_t>(e.data.size()));
    archive_write_header(a, entry);
    if (!dir && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

std::string stub_tool(const std::string& name, bool ok) {
  if (ok) return "#!/bin/sh\necho \"" + name + " version 6.1-stub\"\nexit 0\n";
  return "#!/bin/sh\necho \"" + name + " is broken\" >&2\nexit 1\n";
}

}  // namespace lumetra::testing
