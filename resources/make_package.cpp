// Packs a folder of text parts into an OOXML package: make_package <folder> <out>.
// "[Content_Types].xml" goes first, the other parts follow in name order, and every entry carries the
// same time stamp and attributes, so equal sources give byte-equal packages.
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string contentTypesName = "[Content_Types].xml";

struct Part {
    std::string name;  // path inside the package, with "/" separators
    std::string bytes;
};

bool readFile(const fs::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool collectParts(const fs::path& folder, std::vector<Part>& parts)
{
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file())
            continue;
        Part part{it->path().lexically_relative(folder).generic_string(), {}};
        if (!readFile(it->path(), part.bytes)) {
            std::fprintf(stderr, "make_package: cannot read %s\n", it->path().c_str());
            return false;
        }
        parts.push_back(std::move(part));
    }
    if (error) {
        std::fprintf(stderr, "make_package: cannot list %s: %s\n", folder.c_str(), error.message().c_str());
        return false;
    }
    std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
        const bool aFirst = a.name == contentTypesName;
        const bool bFirst = b.name == contentTypesName;
        return aFirst != bFirst ? aFirst : a.name < b.name;
    });
    if (parts.empty() || parts.front().name != contentTypesName) {
        std::fprintf(stderr, "make_package: %s holds no %s\n", folder.c_str(), contentTypesName.c_str());
        return false;
    }
    return true;
}

bool addPart(zip_t* archive, const Part& part)
{
    // 1 January 1980, 00:00: the earliest time the zip format can carry.
    constexpr zip_uint16_t fixedDosTime = 0;
    constexpr zip_uint16_t fixedDosDate = (1 << 5) | 1;
    constexpr zip_uint32_t regularFileMode = 0100644;

    zip_source_t* source = zip_source_buffer(archive, part.bytes.data(), part.bytes.size(), 0);
    if (!source)
        return false;
    const zip_int64_t index = zip_file_add(archive, part.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    return zip_set_file_compression(archive, entry, ZIP_CM_DEFLATE, 9) == 0
        && zip_file_set_dostime(archive, entry, fixedDosTime, fixedDosDate, 0) == 0
        && zip_file_set_external_attributes(archive, entry, 0, ZIP_OPSYS_UNIX, regularFileMode << 16) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_package <folder> <out>\n");
        return 2;
    }
    std::vector<Part> parts;
    if (!collectParts(argv[1], parts))
        return 1;

    int openError = 0;
    zip_t* archive = zip_open(argv[2], ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        std::fprintf(stderr, "make_package: cannot create %s: %s\n", argv[2], zip_error_strerror(&error));
        zip_error_fini(&error);
        return 1;
    }
    for (const Part& part : parts) {
        if (!addPart(archive, part)) {
            std::fprintf(stderr, "make_package: cannot add %s: %s\n", part.name.c_str(), zip_strerror(archive));
            zip_discard(archive);
            return 1;
        }
    }
    // The parts' bytes stay alive until here: libzip reads its buffer sources while closing.
    if (zip_close(archive) != 0) {
        std::fprintf(stderr, "make_package: cannot write %s: %s\n", argv[2], zip_strerror(archive));
        zip_discard(archive);
        return 1;
    }
    return 0;
}
