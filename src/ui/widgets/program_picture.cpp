#include "ui/widgets/program_picture.h"

#include "core/codec/lzhuf.h"

namespace rx350::shell {

QImage DecodePicture(std::span<const uint8_t> compressed) {
    TDecodeStreams streams;
    streams.Input = std::make_unique<MemoryStream>(compressed);
    streams.Input->SetPosition(0);
    // A bitmap of this size needs well under 1 MiB; a damaged header cannot ask for more.
    auto* output = new MemoryStream(4 << 20);
    streams.Output.reset(output);
    if (!DecodeCompressed(streams)) return {};
    output->SetPosition(0);
    const auto& bytes = output->Bytes();
    QImage image;
    if (!image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "BMP")) return {};
    return image;
}

}  // namespace rx350::shell
