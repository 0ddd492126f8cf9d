#include "host/shared/asset_bytes.h"

#if __has_include(<brotli/decode.h>)
#include <brotli/decode.h>
#define ORVIK_HAVE_BROTLI 1
#endif

namespace orvik::host {

std::optional<std::string> asset_bytes(const config::Asset& asset) {
    if (!asset.brotli) return std::string(asset.data);
#ifndef ORVIK_HAVE_BROTLI
    return std::nullopt;  // a build without the decoder stores its files uncompressed
#else
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::string out;
    const uint8_t* next_in = reinterpret_cast<const uint8_t*>(asset.data.data());
    size_t available_in = asset.data.size();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    char buffer[65536];
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t* next_out = reinterpret_cast<uint8_t*>(buffer);
        size_t available_out = sizeof buffer;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(buffer, sizeof buffer - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
#endif
}

}  // namespace orvik::host
