#include "platform/imaging/JpegOptimise.h"

// System
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

namespace zel::imaging::detail {

namespace {

struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void errorExit(j_common_ptr common)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(common->err)->jump, 1);
}

void quiet(j_common_ptr) {}

bool isLibraryMarker(const jpeg_compress_struct& dst, const jpeg_marker_struct& m)
{
    // The library writes these itself from the copied parameters.
    if (dst.write_JFIF_header && m.marker == JPEG_APP0 && m.data_length >= 5 &&
        std::memcmp(m.data, "JFIF", 5) == 0)
        return true;
    return dst.write_Adobe_marker && m.marker == JPEG_APP0 + 14 && m.data_length >= 5 &&
           std::memcmp(m.data, "Adobe", 5) == 0;
}

// Only plain C objects live here: a longjmp out of the library must skip no
// destructor.
bool rewrite(const std::uint8_t* data, std::size_t size, unsigned char** mem, unsigned long* memSize)
{
    jpeg_decompress_struct src;
    jpeg_compress_struct dst;
    ErrorManager error;
    std::memset(&src, 0, sizeof src);
    std::memset(&dst, 0, sizeof dst);
    src.err = jpeg_std_error(&error.pub);
    dst.err = &error.pub;
    error.pub.error_exit = errorExit;
    error.pub.output_message = quiet;
    volatile bool created = false;
    if (setjmp(error.jump)) {
        if (created) {
            jpeg_destroy_compress(&dst);
            jpeg_destroy_decompress(&src);
        }
        return false;
    }
    jpeg_create_decompress(&src);
    jpeg_create_compress(&dst);
    created = true;
    jpeg_mem_src(&src, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&src, JPEG_COM, 0xFFFF);
    for (int i = 0; i < 16; ++i)
        jpeg_save_markers(&src, JPEG_APP0 + i, 0xFFFF);
    jpeg_read_header(&src, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&src);
    jpeg_copy_critical_parameters(&src, &dst);
    dst.optimize_coding = TRUE;
    jpeg_mem_dest(&dst, mem, memSize);
    jpeg_write_coefficients(&dst, coefficients);
    for (jpeg_saved_marker_ptr m = src.marker_list; m; m = m->next) {
        if (!isLibraryMarker(dst, *m))
            jpeg_write_marker(&dst, m->marker, m->data, m->data_length);
    }
    jpeg_finish_compress(&dst);
    jpeg_finish_decompress(&src);
    jpeg_destroy_compress(&dst);
    jpeg_destroy_decompress(&src);
    return true;
}

// The code-length counts of the four standard tables (luminance and
// chrominance, DC and AC); a table with other counts was made for its image.
constexpr std::uint8_t kStandardCounts[4][16] = {
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
};

bool isStandardTable(const std::uint8_t* counts)
{
    for (const auto& standard : kStandardCounts)
        if (std::memcmp(counts, standard, 16) == 0)
            return true;
    return false;
}

} // namespace

bool hasOwnHuffmanTables(const std::uint8_t* data, std::size_t size)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    std::size_t pos = 2;
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF) // not a marker where one belongs: leave it be
            return false;
        const std::uint8_t marker = data[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return false;
        const std::size_t length = std::size_t(data[pos + 2]) << 8 | data[pos + 3];
        if (length < 2 || pos + 2 + length > size)
            return false;
        if (marker == 0xC2) // progressive
            return true;
        if (marker == 0xC4) {
            std::size_t t = pos + 4;
            const std::size_t end = pos + 2 + length;
            while (t + 17 <= end) {
                const std::uint8_t* counts = data + t + 1;
                if (!isStandardTable(counts))
                    return true;
                std::size_t values = 0;
                for (int i = 0; i < 16; ++i)
                    values += counts[i];
                t += 17 + values;
            }
        }
        pos += 2 + length;
    }
    return false;
}

bool optimiseHuffman(const std::uint8_t* data, std::size_t size, QByteArray& out)
{
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    const bool ok = rewrite(data, size, &mem, &memSize);
    if (ok && mem)
        out = QByteArray(reinterpret_cast<const char*>(mem), static_cast<qsizetype>(memSize));
    std::free(mem);
    return ok && memSize > 0;
}

} // namespace zel::imaging::detail
