// Local
#include "platform/imaging/JpegDecode.h"

// System
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include <jpegint.h> // the entropy decoder's methods, to see where its data ends

#include <algorithm>
#include <cstdlib>
#include <climits>
#include <iterator>
#include <cstdint>
#include <utility>

namespace zel::imaging::detail {

namespace {

// Plain C state only: the library leaves through longjmp.
struct Decoder
{
    jpeg_error_mgr error;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    bool cutShort;
    bool stopAtCut;
    // The library's own entropy decoder methods, called through ours.
    void (*startPass)(j_decompress_ptr);
    boolean (*decodeMcu)(j_decompress_ptr, JBLOCKROW*);
    // MCUs of the current scan decoded, and the coefficients its current
    // restart interval (the scan without one) set or changed after the coded
    // data met a marker.
    unsigned long mcu;
    unsigned long changedAfterMarker;
    // The last DC of each component of the scan, and the blocks of an MCU
    // before it was decoded.
    int lastDc[MAX_COMPS_IN_SCAN];
    JBLOCK before[D_MAX_BLOCKS_IN_MCU];
    // The library's memory methods, and what they handed out.
    void* (*allocSmall)(j_common_ptr, int, size_t);
    void* (*allocLarge)(j_common_ptr, int, size_t);
    JSAMPARRAY (*allocSarray)(j_common_ptr, int, JDIMENSION, JDIMENSION);
    JBLOCKARRAY (*allocBarray)(j_common_ptr, int, JDIMENSION, JDIMENSION);
    jvirt_sarray_ptr (*requestSarray)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION);
    jvirt_barray_ptr (*requestBarray)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION);
    void (*realize)(j_common_ptr);
    size_t allocated;
    size_t requested; // virtual arrays not yet made
};

Decoder* decoderOf(j_common_ptr common) { return reinterpret_cast<Decoder*>(common->err); }
Decoder* decoderOf(j_decompress_ptr info) { return reinterpret_cast<Decoder*>(info->err); }

[[noreturn]] void fail(j_common_ptr common)
{
    std::longjmp(decoderOf(common)->jump, 1);
}

// The coded data is not all there; a caller that wants only a whole
// picture has its answer.
void cut(j_common_ptr common)
{
    Decoder* d = decoderOf(common);
    d->cutShort = true;
    if (d->stopAtCut)
        fail(common);
}

// Bytes between the end of a scan's (or restart interval's) coded data and
// its marker that real files carry: an encoder's padding, a few at most.
// More were coded for MCUs the picture doesn't have: a stretch of the data
// overwritten (zeros, 0xFF, a block from elsewhere) decodes to more MCUs
// than it held, and the picture ends before its data does.
constexpr int kStrayBytes = 16;

// Warnings that say part of the coded data is not there: it ended (at the
// end of the bytes, or at a marker), or lost its way (a bad code, a missing
// restart marker, more data than MCUs). Others, such as stray bytes between
// the header's segments, leave the picture whole.
void warn(j_common_ptr common, int level)
{
    if (level >= 0)
        return;
    const int code = common->err->msg_code;
    if (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF || code == JWRN_HUFF_BAD_CODE ||
        code == JWRN_ARITH_BAD_CODE || code == JWRN_MUST_RESYNC)
        cut(common);
    // Once coded data has begun, bytes skipped on the way to a marker are
    // left over from the data before it.
    if (code == JWRN_EXTRANEOUS_DATA && reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > 0 &&
        common->err->msg_parm.i[0] > kStrayBytes)
        cut(common);
}

// The largest DC an 8-bit block may have: eight times its mean sample's
// distance from mid-grey. Coded data decoded out of step (a stretch of it
// overwritten) adds up differences that were never coded, and the running
// DC walks out of any picture; `q` is the quantiser, the point transform
// `al` of a progressive first scan drops bits that a later one adds.
bool dcOutOfRange(int dc, int q, int al)
{
    return std::abs(long(dc) * q) > 1024 + long(q) * (1 + (1 << al));
}

// An arithmetic decoder that meets a marker goes on with zero bits and
// says nothing: the coding lets an encoder leave out the zero bytes that
// end its data, and a stretch coded with none but the likelier decisions
// (a plain area, a band of high frequencies a photo lacks) is all zero
// bytes: a whole photo's scan may end its data thousands of MCUs before its
// last. Such a stretch leaves its blocks as they were: no DC change, no new
// coefficient, no correction bit. Zeros fed for coded data that was cut
// away are decoded with the same likelier decisions, which in a picture
// with detail go on making coefficients of nothing. When it meets the
// marker the decoder still holds two or three bytes of the data's own,
// which set a few coefficients more (fourteen at most in whole photos);
// more than this many set or changed after the marker, before the end of
// their restart interval or scan, were made up. A cut whose made-up rest is
// plain, or that took no more than the last MCU's bytes, can't be told from
// a whole picture: the stream is the one an encoder would write for it.
constexpr unsigned long kArithmeticTail = 32;

constexpr size_t kMemoryFloor = size_t(64) << 20;

boolean decodeMcuWatched(j_decompress_ptr info, JBLOCKROW* blocks)
{
    Decoder* d = decoderOf(info);
    // An interval begins after its restart marker, which the decoder reads
    // in this call: a marker met at the end of the last one is no cut.
    const unsigned interval = info->restart_interval;
    if (interval ? d->mcu % interval == 0 : d->mcu == 0) {
        d->changedAfterMarker = 0;
        std::fill(std::begin(d->lastDc), std::end(d->lastDc), 0);
    }
    const bool afterMarker = info->arith_code && info->unread_marker != 0 &&
                             (interval ? d->mcu % interval != 0 : d->mcu != 0);
    // A sequential scan or a first DC scan codes DC differences; the other
    // scans add to blocks that earlier scans made.
    const bool dcDifferences = !info->progressive_mode || (info->Ss == 0 && info->Ah == 0);
    const int count = std::min(info->blocks_in_MCU, int(std::size(d->before)));
    if (afterMarker && !dcDifferences)
        for (int b = 0; b < count; ++b)
            std::memcpy(d->before[b], blocks[b][0], sizeof(JBLOCK));
    const boolean done = d->decodeMcu(info, blocks);
    if (!done)
        return done;
    ++d->mcu;
    if (dcDifferences) {
        const int al = info->progressive_mode ? info->Al : 0;
        for (int b = 0; b < count; ++b) {
            const JQUANT_TBL* table = info->cur_comp_info[info->MCU_membership[b]]->quant_table;
            if (table && dcOutOfRange(blocks[b][0][0], table->quantval[0], al))
                cut(reinterpret_cast<j_common_ptr>(info));
        }
    }
    if (!info->arith_code)
        return done;
    // Coefficients the MCU set or changed.
    unsigned long changed = 0;
    for (int b = 0; b < count; ++b) {
        const JCOEF* coef = blocks[b][0];
        if (dcDifferences) {
            int& last = d->lastDc[info->MCU_membership[b]];
            changed += coef[0] != last;
            if (!info->progressive_mode)
                changed += std::count_if(coef + 1, coef + DCTSIZE2, [](JCOEF c) { return c != 0; });
            last = coef[0];
        } else if (afterMarker) {
            // The scan header's band, as far as a block reaches: a damaged
            // header may name more.
            for (int k = std::max(info->Ss, 0); k <= std::min(info->Se, DCTSIZE2 - 1); ++k)
                changed += coef[k] != d->before[b][k];
        }
    }
    if (afterMarker && changed > 0 && (d->changedAfterMarker += changed) > kArithmeticTail)
        cut(reinterpret_cast<j_common_ptr>(info));
    return done;
}

// Each scan sets its own decode method.
void startPassWatched(j_decompress_ptr info)
{
    Decoder* d = decoderOf(info);
    d->startPass(info);
    // A progressive or arithmetic decoder sets its method for each scan; a
    // sequential Huffman one keeps ours from the scan before.
    if (info->entropy->decode_mcu != decodeMcuWatched)
        d->decodeMcu = info->entropy->decode_mcu;
    info->entropy->decode_mcu = decodeMcuWatched;
    d->mcu = 0;
}

// Called before the first MCU is decoded, and then for each row or scan: a
// place to put the watch on the entropy decoder, which the library makes in
// jpeg_start_decompress, its first scan already begun.
void watch(j_common_ptr common)
{
    const auto info = reinterpret_cast<j_decompress_ptr>(common);
    // A progressive stream of thousands of tiny scans costs minutes to
    // decode; no encoder writes more than a few dozen.
    if (info->input_scan_number > 500)
        fail(common);
    Decoder* d = decoderOf(common);
    if (info->entropy && !d->startPass) {
        d->startPass = info->entropy->start_pass;
        info->entropy->start_pass = startPassWatched;
        d->decodeMcu = info->entropy->decode_mcu;
        info->entropy->decode_mcu = decodeMcuWatched;
    }
}

// What the library's memory manager hands out, counted; the virtual arrays
// (a progressive picture's coefficients) once they are made.
void count(j_common_ptr common, size_t bytes)
{
    decoderOf(common)->allocated += bytes;
}
void* allocSmallCounted(j_common_ptr common, int pool, size_t size)
{
    void* p = decoderOf(common)->allocSmall(common, pool, size);
    count(common, size);
    return p;
}
void* allocLargeCounted(j_common_ptr common, int pool, size_t size)
{
    void* p = decoderOf(common)->allocLarge(common, pool, size);
    count(common, size);
    return p;
}
JSAMPARRAY allocSarrayCounted(j_common_ptr common, int pool, JDIMENSION samples, JDIMENSION rows)
{
    JSAMPARRAY p = decoderOf(common)->allocSarray(common, pool, samples, rows);
    count(common, size_t(samples) * rows * sizeof(JSAMPLE) + size_t(rows) * sizeof(JSAMPROW));
    return p;
}
JBLOCKARRAY allocBarrayCounted(j_common_ptr common, int pool, JDIMENSION blocks, JDIMENSION rows)
{
    JBLOCKARRAY p = decoderOf(common)->allocBarray(common, pool, blocks, rows);
    count(common, size_t(blocks) * rows * sizeof(JBLOCK) + size_t(rows) * sizeof(JBLOCKROW));
    return p;
}
jvirt_sarray_ptr requestSarrayCounted(j_common_ptr common, int pool, boolean zero, JDIMENSION samples,
                                      JDIMENSION rows, JDIMENSION access)
{
    decoderOf(common)->requested += size_t(samples) * rows * sizeof(JSAMPLE);
    return decoderOf(common)->requestSarray(common, pool, zero, samples, rows, access);
}
jvirt_barray_ptr requestBarrayCounted(j_common_ptr common, int pool, boolean zero, JDIMENSION blocks,
                                      JDIMENSION rows, JDIMENSION access)
{
    decoderOf(common)->requested += size_t(blocks) * rows * sizeof(JBLOCK);
    return decoderOf(common)->requestBarray(common, pool, zero, blocks, rows, access);
}
void realizeCounted(j_common_ptr common)
{
    Decoder* d = decoderOf(common);
    d->realize(common);
    d->allocated += d->requested;
    d->requested = 0;
}

void countMemory(jpeg_decompress_struct& info, Decoder& d)
{
    jpeg_memory_mgr& mem = *info.mem;
    d.allocSmall = std::exchange(mem.alloc_small, allocSmallCounted);
    d.allocLarge = std::exchange(mem.alloc_large, allocLargeCounted);
    d.allocSarray = std::exchange(mem.alloc_sarray, allocSarrayCounted);
    d.allocBarray = std::exchange(mem.alloc_barray, allocBarrayCounted);
    d.requestSarray = std::exchange(mem.request_virt_sarray, requestSarrayCounted);
    d.requestBarray = std::exchange(mem.request_virt_barray, requestBarrayCounted);
    d.realize = std::exchange(mem.realize_virt_arrays, realizeCounted);
}

} // namespace

size_t decodeMemoryLimit(size_t codedBytes)
{
    // 128 bytes of coefficients a block, 8 blocks a coded byte at the least
    // a Huffman coding allows; a floor for a small file that stands for a
    // large plain picture (an arithmetic coding codes it in next to nothing).
    return std::max(kMemoryFloor, codedBytes > SIZE_MAX / 1024 ? SIZE_MAX : codedBytes * 1024);
}

namespace {
// An arithmetic coding may code a plain picture of any size in a few
// hundred bytes: its bytes bound nothing, the header limit does. Such a
// frame may hold the coefficients of all its blocks (a progressive one) and
// its pixels whole.
size_t frameMemoryLimit(const jpeg_decompress_struct& info, size_t size)
{
    const size_t bySize = decodeMemoryLimit(size);
    if (!info.arith_code)
        return bySize;
    size_t coefficients = 0;
    for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info& c = info.comp_info[i];
        const auto roundUp = [](size_t n, int to) { return to > 0 ? (n + size_t(to) - 1) / size_t(to) * size_t(to) : n; };
        coefficients += roundUp(c.width_in_blocks, c.h_samp_factor) * roundUp(c.height_in_blocks, c.v_samp_factor) *
                        sizeof(JBLOCK);
    }
    const size_t pixels = size_t(info.image_width) * info.image_height * 4;
    return std::max(bySize, kMemoryFloor + (info.progressive_mode ? coefficients : 0) + pixels);
}
} // namespace

namespace {
// What `read` makes of the header alone; `failed` when it doesn't read.
template <typename T, typename Read> T fromHeader(const uint8_t* data, size_t size, T failed, Read read)
{
    // Kept in memory across the library's longjmp.
    const volatile T onFailure = failed;
    jpeg_decompress_struct info;
    Decoder decoder{};
    info.err = jpeg_std_error(&decoder.error);
    decoder.error.error_exit = fail;
    decoder.error.emit_message = [](j_common_ptr, int) {};
    if (setjmp(decoder.jump)) {
        jpeg_destroy_decompress(&info);
        return onFailure;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    const T answer = read(info);
    jpeg_destroy_decompress(&info);
    return answer;
}
} // namespace

size_t decodeMemoryLimit(const uint8_t* data, size_t size)
{
    return fromHeader(data, size, decodeMemoryLimit(size),
                      [size](const jpeg_decompress_struct& info) { return frameMemoryLimit(info, size); });
}

bool jpegFitsItsBytes(const uint8_t* data, size_t size)
{
    return fromHeader(data, size, false, [size](const jpeg_decompress_struct& info) {
        if (info.arith_code)
            return true;
        // Every block is coded at least once with at least one bit: its
        // DC difference's Huffman code (a progressive file's first DC scan).
        unsigned long long blocks = 0;
        for (int i = 0; i < info.num_components; ++i)
            blocks += (unsigned long long)info.comp_info[i].width_in_blocks * info.comp_info[i].height_in_blocks;
        return blocks <= (unsigned long long)size * 8;
    });
}

JpegDecoded decodeJpegWithLibjpeg(const uint8_t* data, size_t size, const JpegDecode& how, size_t* memory)
{
    jpeg_decompress_struct info;
    Decoder decoder{};
    info.err = jpeg_std_error(&decoder.error);
    decoder.error.error_exit = fail;
    decoder.error.emit_message = warn;
    decoder.progress.progress_monitor = watch;
    decoder.stopAtCut = how.stopAtCut;
    // Every row out: a failure after that (an unknown marker where the end
    // should be) leaves a picture, but no stream that ends as it should.
    volatile bool rowsOut = false;
    if (setjmp(decoder.jump)) {
        if (memory)
            *memory = decoder.allocated;
        jpeg_destroy_decompress(&info);
        return rowsOut || decoder.cutShort ? JpegDecoded::CutShort : JpegDecoded::Failed;
    }
    jpeg_create_decompress(&info);
    countMemory(info, decoder);
    info.progress = &decoder.progress;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // Past this the library refuses its virtual arrays (it has no backing
    // store) before it makes them.
    info.mem->max_memory_to_use = long(std::min<size_t>(frameMemoryLimit(info, size), size_t(LONG_MAX)));
    info.scale_num = unsigned(how.scaleNum);
    info.scale_denom = unsigned(how.scaleDenom);
    if (how.pixels) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        info.out_color_space = how.grey ? JCS_GRAYSCALE : JCS_EXT_XRGB;
#else
        info.out_color_space = how.grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
#endif
    }
    jpeg_start_decompress(&info);
    if (how.pixels && (int(info.output_width) != how.width || int(info.output_height) != how.height ||
                       int(info.output_components) != (how.grey ? 1 : 4)))
        fail(reinterpret_cast<j_common_ptr>(&info));
    JSAMPARRAY scratch = nullptr;
    if (!how.pixels)
        scratch = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                            info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = how.pixels ? how.pixels + size_t(info.output_scanline) * how.bytesPerLine : scratch[0];
        jpeg_read_scanlines(&info, &row, 1);
    }
    rowsOut = true;
    // To the end marker: scans after the picture's last row (a progressive
    // file's last ones are read before the first row) are read here.
    jpeg_finish_decompress(&info);
    if (memory)
        *memory = decoder.allocated;
    jpeg_destroy_decompress(&info);
    return decoder.cutShort ? JpegDecoded::CutShort : JpegDecoded::Whole;
}

} // namespace zel::imaging::detail
