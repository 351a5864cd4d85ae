// The JSON of calc, load and decode read by a real JSON reader: Python's
// json module, with an object hook that refuses a name given twice, for
// every chip with every value of its `sequence` key. Each load's "sent" is
// the words the recording holds, in their order, each with its latch; each
// word_LATCH member is the last word sent to that latch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/chip_family.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace rl {
namespace {

namespace fs = std::filesystem;

// Reads each file named after it: every line one JSON object, no object
// with a name twice. "load LOAD DECODE": LOAD's one object has "sent",
// whose words are those DECODE (decode --json of its recording) latched, in
// order, and its word_LATCH members the last of each latch. "calc CALC":
// the same of its one object, without a recording. Prints "ok", or what is
// wrong and exits 1.
constexpr const char* kChecker = R"(import json, sys

def unique(pairs):
    names = [name for name, _ in pairs]
    for name in names:
        if names.count(name) > 1:
            raise ValueError('the name %r is given %d times' % (name, names.count(name)))
    return dict(pairs)

def objects(path):
    with open(path) as f:
        lines = f.read().splitlines()
    if not lines:
        raise ValueError(path + ': no output')
    return [json.loads(line, object_pairs_hook=unique) for line in lines]

def check_update(path, latched):
    found = objects(path)
    if len(found) != 1:
        raise ValueError(path + ': %d objects, not one' % len(found))
    o = found[0]
    sent = o['sent']
    if not isinstance(sent, list) or not sent:
        raise ValueError(path + ': "sent" is not a list of words')
    last = {}
    for s in sent:
        keys = sorted(k for k in s if k != 'pause_before_ms')
        pause = s.get('pause_before_ms', 1)
        if keys == ['bytes', 'register']:  # a register write over I2C
            if not isinstance(s['register'], int) or not 0 <= s['register'] <= 255 \
                    or not all(len(b) == 2 and int(b, 16) >= 0 for b in s['bytes'].split(' ')):
                raise ValueError(path + ': a register write is ' + repr(s))
            continue
        if keys != ['latch', 'word'] or not s['word'].startswith('0x') or not s['latch'] \
                or not isinstance(pause, int) or pause <= 0:
            raise ValueError(path + ': a sent word is ' + repr(s))
        last[s['latch']] = s['word']
    words = {k[5:]: v for k, v in o.items() if k.startswith('word_')}
    if words and words != last:
        raise ValueError(path + ': word_* %r, the last sent %r' % (words, last))
    if latched is not None and [s['word'] for s in sent] != latched:
        raise ValueError(path + ': sent %r, latched %r' % ([s['word'] for s in sent], latched))

def latched_words(path):
    out = []
    for o in objects(path):
        if 'word' in o and 'bits' in o:
            bits = o['word']
            out.append('0x%0*X' % ((len(bits) + 3) // 4, int(bits, 2)))
    return out

args = sys.argv[1:]
try:
    while args:
        if args[0] == 'load':
            check_update(args[1], latched_words(args[2]))
            args = args[3:]
        else:
            check_update(args[1], None)
            args = args[2:]
except (ValueError, KeyError) as e:
    print(e)
    sys.exit(1)
print('ok')
)";

// The --chip values: each chip, and with each value of its sequence key.
std::vector<std::string> chipArguments() {
    std::vector<std::string> out;
    for (const ChipListing& chip : chipListings()) {
        std::vector<std::string> sequences;
        for (const ChipKey& k : chip.keys) {
            if (std::string(k.name) != "sequence") continue;
            std::string values = k.values;
            for (size_t start = 0; start <= values.size();) {
                const size_t bar = std::min(values.find('|', start), values.size());
                sequences.push_back(values.substr(start, bar - start));
                start = bar + 1;
            }
        }
        if (sequences.empty()) out.push_back(chip.name);
        for (const std::string& s : sequences) out.push_back(std::string(chip.name) + ",sequence=" + s);
    }
    return out;
}

TEST(JsonOutput, EveryChipsLoadAndCalcReadAsJsonWithEachNameOnce) {
    const test::TempDir tmp("ravelock-json");
    const fs::path dir = tmp.path();
    test::writeFile(dir / "check.py", kChecker);
    std::string command = "cd '" + dir.string() + "' && /usr/bin/python3 check.py";
    const std::vector<std::string> chips = chipArguments();
    ASSERT_GE(chips.size(), chipListings().size());
    for (size_t i = 0; i < chips.size(); ++i) {
        SCOPED_TRACE(chips[i]);
        const std::string n = std::to_string(i);
        const test::Outcome load =
            test::runProgram(dir, {"load", "--port=record:" + n + ".rec", "--chip=" + chips[i], "--json"});
        ASSERT_EQ(load.status, 0) << load.err;
        test::writeFile(dir / (n + ".load"), load.out);
        const test::Outcome calc = test::runProgram(dir, {"calc", "--chip=" + chips[i], "--json"});
        ASSERT_EQ(calc.status, 0) << calc.err;
        test::writeFile(dir / (n + ".calc"), calc.out);
        // A chip on I2C: its register writes are not latched words to
        // decode; its load is read as calc's is.
        const ChipFamily* family = nullptr;
        findChip(chips[i].substr(0, chips[i].find(',')), &family);
        if (family != nullptr && family->bus == ChipBus::I2c) {
            command += " calc " + n + ".load calc " + n + ".calc";
            continue;
        }
        const test::Outcome decode = test::runProgram(dir, {"decode", n + ".rec", "--chip=" + chips[i], "--json"});
        ASSERT_EQ(decode.status, 0) << decode.err;
        test::writeFile(dir / (n + ".decode"), decode.out);
        command += " load " + n + ".load " + n + ".decode calc " + n + ".calc";
    }
    // The reader itself refuses a name given twice, as the program once
    // printed word_function.
    test::writeFile(dir / "twice.calc", "{\"sent\":[{\"latch\":\"R\",\"word\":\"0x1\"}],\"word_R\":\"0x1\",\"word_R\":\"0x1\"}\n");
    const int refused = std::system(("cd '" + dir.string() + "' && /usr/bin/python3 check.py calc twice.calc > twice.out").c_str());
    EXPECT_NE(refused, 0);
    EXPECT_EQ(test::readFile(dir / "twice.out"), "the name 'word_R' is given 2 times\n");

    const int status = std::system((command + " > result.txt 2>&1").c_str());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::readFile(dir / "result.txt"), "ok\n");
}

}  // namespace
}  // namespace rl
