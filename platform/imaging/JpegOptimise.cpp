#include "platform/imaging/JpegOptimise.h"
#include "platform/imaging/Imaging.h"

// System
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include <vector>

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

// Block (`row`, `col`) of a component turned by a quarter: block rows and
// columns swap, and within a block the coefficient matrix is transposed and
// the odd frequencies of the direction that runs backwards change sign.
// The arrays are whole in memory (the library has no backing store here and
// fails rather than swap), so a row's address holds while others are used.
void turnComponent(jpeg_decompress_struct& src, jvirt_barray_ptr from, jvirt_barray_ptr to,
                   JDIMENSION widthInBlocks, JDIMENSION heightInBlocks, bool clockwise)
{
    const auto common = reinterpret_cast<j_common_ptr>(&src);
    // From the library's pool: a longjmp out of it must skip no destructor.
    const auto in = static_cast<JBLOCKROW*>(
        src.mem->alloc_small(common, JPOOL_IMAGE, sizeof(JBLOCKROW) * std::max<JDIMENSION>(heightInBlocks, 1)));
    for (JDIMENSION row = 0; row < heightInBlocks; ++row)
        in[row] = src.mem->access_virt_barray(common, from, row, 1, FALSE)[0];
    for (JDIMENSION row = 0; row < widthInBlocks; ++row) {
        const JBLOCKROW out = src.mem->access_virt_barray(common, to, row, 1, TRUE)[0];
        const JDIMENSION inCol = clockwise ? row : widthInBlocks - 1 - row;
        for (JDIMENSION col = 0; col < heightInBlocks; ++col) {
            const JCOEF* block = in[clockwise ? heightInBlocks - 1 - col : col][inCol];
            JCOEF* o = out[col];
            for (int v = 0; v < DCTSIZE; ++v) {
                for (int u = 0; u < DCTSIZE; ++u) {
                    const JCOEF c = block[u * DCTSIZE + v];
                    o[v * DCTSIZE + u] = ((clockwise ? u : v) & 1) ? JCOEF(-c) : c;
                }
            }
        }
    }
}

// ---- Coefficient arrays served from memory kept between images ----------
//
// The coefficient arrays (those read and those turned) are the library's
// virtual arrays, here made by us: whole in memory, from blocks that a
// CoefficientReuse scope keeps for the next image of its thread. Fresh
// arrays cost a page fault for every 4 KiB first written, more than the
// turn itself. Plain C objects only: the library leaves by longjmp.

struct KeptBlock
{
    void* data;
    std::size_t size;
    bool used;
};

struct Arena
{
    int scopes = 0;
    std::vector<KeptBlock> blocks;
};

thread_local Arena t_arena;

void* arenaTake(std::size_t size)
{
    KeptBlock* best = nullptr;
    for (KeptBlock& b : t_arena.blocks) {
        if (!b.used && b.size >= size && (!best || b.size < best->size))
            best = &b;
    }
    if (!best) {
        void* data = std::malloc(size);
        if (!data)
            return nullptr;
        t_arena.blocks.push_back({data, size, false});
        best = &t_arena.blocks.back();
    }
    best->used = true;
    return best->data;
}

// Gives back every block taken (kept while a scope stands, else freed).
void arenaRelease()
{
    for (KeptBlock& b : t_arena.blocks)
        b.used = false;
    if (t_arena.scopes > 0)
        return;
    for (const KeptBlock& b : t_arena.blocks)
        std::free(b.data);
    t_arena.blocks.clear();
}

struct CoefArray
{
    JBLOCKROW* rows;
    JDIMENSION width; // blocks per row
    JDIMENSION height;
    boolean preZero;
    CoefArray* next;
};

// What a decompressor's hooked memory manager knows: its arrays and the
// library's own methods for everything else.
struct ArrayHooks
{
    CoefArray* arrays;
    void (*realize)(j_common_ptr);
};

[[noreturn]] void failAccess(j_common_ptr cinfo, int code)
{
    cinfo->err->msg_code = code;
    (*cinfo->err->error_exit)(cinfo);
    std::abort(); // error_exit never returns
}

jvirt_barray_ptr requestArray(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION width, JDIMENSION height,
                              JDIMENSION)
{
    if (pool != JPOOL_IMAGE)
        failAccess(cinfo, JERR_BAD_POOL_ID);
    auto* hooks = static_cast<ArrayHooks*>(cinfo->client_data);
    auto* a = static_cast<CoefArray*>(cinfo->mem->alloc_small(cinfo, JPOOL_IMAGE, sizeof(CoefArray)));
    *a = {nullptr, width, height, preZero, hooks->arrays};
    hooks->arrays = a;
    return reinterpret_cast<jvirt_barray_ptr>(a);
}

void realizeArrays(j_common_ptr cinfo)
{
    auto* hooks = static_cast<ArrayHooks*>(cinfo->client_data);
    for (CoefArray* a = hooks->arrays; a; a = a->next) {
        if (a->rows)
            continue;
        const std::size_t rowBytes = std::size_t(a->width) * sizeof(JBLOCK);
        auto* data = static_cast<char*>(arenaTake(std::max<std::size_t>(rowBytes * a->height, 1)));
        if (!data)
            failAccess(cinfo, JERR_OUT_OF_MEMORY);
        if (a->preZero)
            std::memset(data, 0, rowBytes * a->height);
        a->rows = static_cast<JBLOCKROW*>(
            cinfo->mem->alloc_small(cinfo, JPOOL_IMAGE, sizeof(JBLOCKROW) * std::max<JDIMENSION>(a->height, 1)));
        for (JDIMENSION r = 0; r < a->height; ++r)
            a->rows[r] = reinterpret_cast<JBLOCKROW>(data + rowBytes * r);
    }
    hooks->realize(cinfo);
}

JBLOCKARRAY accessArray(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count, boolean)
{
    const auto* a = reinterpret_cast<const CoefArray*>(array);
    if (!a->rows || start + count < start || start + count > a->height)
        failAccess(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    return a->rows + start;
}

// Serves `cinfo`'s coefficient arrays from the kept memory.
void hookArrays(j_common_ptr cinfo, ArrayHooks& hooks)
{
    hooks = {nullptr, cinfo->mem->realize_virt_arrays};
    cinfo->client_data = &hooks;
    cinfo->mem->request_virt_barray = requestArray;
    cinfo->mem->realize_virt_arrays = realizeArrays;
    cinfo->mem->access_virt_barray = accessArray;
}

enum class Turn { None, Clockwise, CounterClockwise };

// Reads a JPEG's coefficients, turns them when asked, and writes them with
// Huffman tables made for them, the markers copied. False for a turn of an
// image with edge blocks (they would change place with whole ones), or a
// stream the library can't read.
// Only plain C objects live here: a longjmp out of the library must skip no
// destructor.
bool transcode(const std::uint8_t* data, std::size_t size, Turn turn, unsigned char** mem,
               unsigned long* memSize, unsigned char** given)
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
    ArrayHooks hooks;
    if (setjmp(error.jump)) {
        if (created) {
            jpeg_destroy_compress(&dst);
            jpeg_destroy_decompress(&src);
        }
        arenaRelease();
        return false;
    }
    jpeg_create_decompress(&src);
    jpeg_create_compress(&dst);
    created = true;
    hookArrays(reinterpret_cast<j_common_ptr>(&src), hooks);
    // The compressor reads the same arrays.
    dst.mem->access_virt_barray = accessArray;
    jpeg_mem_src(&src, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&src, JPEG_COM, 0xFFFF);
    for (int i = 0; i < 16; ++i)
        jpeg_save_markers(&src, JPEG_APP0 + i, 0xFFFF);
    jpeg_read_header(&src, TRUE);
    jvirt_barray_ptr turned[MAX_COMPONENTS] = {};
    JDIMENSION widths[MAX_COMPONENTS] = {}, heights[MAX_COMPONENTS] = {};
    if (turn != Turn::None) {
        int maxH = 1, maxV = 1;
        for (int ci = 0; ci < src.num_components; ++ci) {
            maxH = std::max(maxH, src.comp_info[ci].h_samp_factor);
            maxV = std::max(maxV, src.comp_info[ci].v_samp_factor);
        }
        const bool wholeBlocks = src.image_width % JDIMENSION(maxH * DCTSIZE) == 0 &&
                                 src.image_height % JDIMENSION(maxV * DCTSIZE) == 0;
        if (!wholeBlocks || src.arith_code || src.num_components > MAX_COMPONENTS) {
            jpeg_destroy_compress(&dst);
            jpeg_destroy_decompress(&src);
            arenaRelease();
            return false;
        }
        // Requested before the coefficients are read, which makes every array.
        for (int ci = 0; ci < src.num_components; ++ci) {
            const jpeg_component_info& c = src.comp_info[ci];
            widths[ci] = src.image_width / JDIMENSION(maxH * DCTSIZE) * JDIMENSION(c.h_samp_factor);
            heights[ci] = src.image_height / JDIMENSION(maxV * DCTSIZE) * JDIMENSION(c.v_samp_factor);
            turned[ci] = src.mem->request_virt_barray(reinterpret_cast<j_common_ptr>(&src), JPOOL_IMAGE, FALSE,
                                                      heights[ci], widths[ci], JDIMENSION(c.h_samp_factor));
        }
    }
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&src);
    jpeg_copy_critical_parameters(&src, &dst);
    if (turn != Turn::None) {
        std::swap(dst.image_width, dst.image_height);
        for (int ci = 0; ci < dst.num_components; ++ci)
            std::swap(dst.comp_info[ci].h_samp_factor, dst.comp_info[ci].v_samp_factor);
        for (JQUANT_TBL* table : dst.quant_tbl_ptrs) {
            if (!table)
                continue;
            for (int v = 0; v < DCTSIZE; ++v)
                for (int u = v + 1; u < DCTSIZE; ++u)
                    std::swap(table->quantval[v * DCTSIZE + u], table->quantval[u * DCTSIZE + v]);
        }
        for (int ci = 0; ci < src.num_components; ++ci)
            turnComponent(src, coefficients[ci], turned[ci], widths[ci], heights[ci], turn == Turn::Clockwise);
    }
    dst.optimize_coding = TRUE;
    // About the source's size, so that the output seldom grows by copying.
    *memSize = static_cast<unsigned long>(size + size / 8 + 4096);
    *given = *mem = static_cast<unsigned char*>(std::malloc(*memSize));
    if (!*mem)
        *memSize = 0;
    jpeg_mem_dest(&dst, mem, memSize);
    jpeg_write_coefficients(&dst, turn != Turn::None ? turned : coefficients);
    for (jpeg_saved_marker_ptr m = src.marker_list; m; m = m->next) {
        if (!isLibraryMarker(dst, *m))
            jpeg_write_marker(&dst, m->marker, m->data, m->data_length);
    }
    jpeg_finish_compress(&dst);
    jpeg_finish_decompress(&src);
    jpeg_destroy_compress(&dst);
    jpeg_destroy_decompress(&src);
    arenaRelease();
    return true;
}

// The result of transcode as a byte array.
bool transcodeInto(const std::uint8_t* data, std::size_t size, Turn turn, QByteArray& out)
{
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    unsigned char* given = nullptr;
    const bool ok = transcode(data, size, turn, &mem, &memSize, &given);
    if (ok && mem)
        out = QByteArray(reinterpret_cast<const char*>(mem), static_cast<qsizetype>(memSize));
    // A destination that grew is the library's own; ours is freed either way.
    if (mem != given)
        std::free(mem);
    std::free(given);
    return ok && memSize > 0;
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

bool rotateOptimised(const std::uint8_t* data, std::size_t size, bool clockwise, QByteArray& out)
{
    return transcodeInto(data, size, clockwise ? Turn::Clockwise : Turn::CounterClockwise, out);
}

bool optimiseHuffman(const std::uint8_t* data, std::size_t size, QByteArray& out)
{
    return transcodeInto(data, size, Turn::None, out);
}

} // namespace zel::imaging::detail

namespace zel::imaging {

CoefficientReuse::CoefficientReuse()
{
    ++detail::t_arena.scopes;
}

CoefficientReuse::~CoefficientReuse()
{
    --detail::t_arena.scopes;
    detail::arenaRelease();
}

} // namespace zel::imaging
