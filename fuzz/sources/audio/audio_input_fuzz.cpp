// One cycle of device input with any buffer layout and any sample values: the channel copy, the
// level and the pitch must stay inside their buffers and records.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sources/audio/audio_input.h"

namespace {

struct Setup {
  Setup() {
    for (int c = 0; c < zm::kMaxAudioMessages; ++c) {
      zm::AudioMessageList[c] = new zm::_asrc{};
      zm::AudioMessageList[c]->asrcID = c;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 4) return 0;
  // Header: channels in use, frame size (two bytes), buffer count; then per buffer its channel
  // count and a byte-size fraction; the rest are the samples shared by every buffer.
  zm::gMaxAudioMessages = data[0] % (zm::kMaxAudioChannels + 1);
  zm::gCurrentInFrameSize = (data[1] | (data[2] << 8)) % (zm::kAudioBufferSamples + 64);
  // The pitch costs n x n / 2 per channel: long frames are fuzzed on few channels.
  if (zm::gCurrentInFrameSize > 64) zm::gMaxAudioMessages = std::min(zm::gMaxAudioMessages, 4);
  if (zm::gCurrentInFrameSize > 256) zm::gMaxAudioMessages = std::min(zm::gMaxAudioMessages, 1);
  const int buffers = data[3] % 64;
  size_t pos = 4;
  std::vector<uint8_t> channels(static_cast<size_t>(buffers));
  std::vector<uint8_t> fractions(static_cast<size_t>(buffers));
  for (int k = 0; k < buffers && pos + 2 <= size; ++k) {
    channels[static_cast<size_t>(k)] = data[pos++];
    fractions[static_cast<size_t>(k)] = data[pos++];
  }
  std::vector<float> samples((size - pos) / sizeof(float) + 1, 0.0f);
  std::memcpy(samples.data(), data + pos, size - pos);
  std::vector<zm::AudioInputBuffer> list(static_cast<size_t>(buffers));
  const int bytes = static_cast<int>(samples.size() * sizeof(float));
  for (int k = 0; k < buffers; ++k) {
    list[static_cast<size_t>(k)].mNumberChannels = channels[static_cast<size_t>(k)] % 9;
    list[static_cast<size_t>(k)].mDataByteSize = bytes * fractions[static_cast<size_t>(k)] / 255;
    list[static_cast<size_t>(k)].mData = samples.data();
  }
  const zm::AudioInputBufferList input{buffers, list.data()};
  zm::AudioInputHandler(&input, nullptr);
  return 0;
}
