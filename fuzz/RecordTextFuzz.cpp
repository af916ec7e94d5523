// Any text as the saved record's JSON, without the scene: whatever the reader takes and mends
// must be a record it reads back unchanged, with nothing more to drop or mend. Thousands of times
// faster than the whole restore path, so the reader itself gets the bulk of the inputs.
#include "game/DataLoader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> dropped, changed;
    auto record = kb::DataSaveModule::FromJson(text, &dropped);
    if (!record) {
        return 0;
    }
    record->Normalize(dropped, changed);
    const std::string written = record->ToJson();
    std::vector<std::string> droppedAgain, changedAgain;
    auto again = kb::DataSaveModule::FromJson(written, &droppedAgain);
    if (again) {
        again->Normalize(droppedAgain, changedAgain);
    }
    if (!again || !droppedAgain.empty() || !changedAgain.empty() || again->ToJson() != written ||
        again->gridInfos.size() != 100 || again->blockInfo.size() != 3) {
        std::fprintf(stderr,
                     "record text fuzz: a mended record does not read back as written\n"
                     "input:   %s\nwritten: %s\n",
                     text.c_str(), written.c_str());
        std::abort();
    }
    return 0;
}
