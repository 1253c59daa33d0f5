// Long lists of number tuples read ahead on several threads give what reading them on one
// thread gives: the same numbers, the same form of list, the same error at the same place and
// the same values after the list, whatever stands between the elements.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "parser/char_input.h"
#include "parser/number_tuples.h"
#include "parser/value_reader.h"
#include "util/worker_threads.h"

namespace {

// One value as read: its kind, place and contents (a flat list as its numbers and element
// ends, compared bit for bit), or the error that ended the reading.
struct Read {
    std::string head;
    std::vector<double> numbers;
    std::vector<std::uint32_t> ends;

    bool operator==(const Read& o) const {
        // memcmp may not be given the null data of an empty list, even for no bytes.
        return head == o.head && ends == o.ends && numbers.size() == o.numbers.size() &&
               (numbers.empty() || std::memcmp(numbers.data(), o.numbers.data(),
                                               numbers.size() * sizeof(double)) == 0);
    }
};

// Every value of a text as far as it reads, then the error that ends it.
std::vector<Read> readAll(const std::string& text, std::size_t threads) {
    setWorkerThreadCount(threads);
    std::vector<Read> out;
    MemoryInput in(text.data(), text.data() + text.size());
    ValueReader<MemoryInput> reader(in);
    try {
        while (std::unique_ptr<Obj> value = reader.value()) {
            std::ostringstream s;
            s << value->typeName() << "@" << value->sourceOffset() << ":";
            Read r;
            if (const auto* flat = dynamic_cast<const NumberTuplesObj*>(value.get())) {
                s << "flat " << flat->tuples().count();
                r.numbers = flat->tuples().numbers;
                r.ends = flat->tuples().ends;
            } else {
                value->printTo(s);
            }
            r.head = s.str();
            out.push_back(std::move(r));
        }
    } catch (const ParseError& e) {
        out.push_back(
            {"error@" + std::to_string(e.sourceOffset()) + ": " + e.getMessage(), {}, {}});
    }
    setWorkerThreadCount(0);
    return out;
}

// A list long enough to be read ahead (several megabytes): faces and points by turns, with
// what insert places before every element whose number is a multiple of every.
std::string longList(std::size_t elements, std::size_t every, const std::string& insert,
                     const std::string& lineEnd = "\n") {
    std::string text = "(";
    for (std::size_t k = 0; k < elements; ++k) {
        if (k > 0) {
            text += "," + lineEnd + "  ";
        }
        if (every != 0 && k % every == every - 1) {
            text += insert;
        }
        if (k % 2 == 0) {
            text += "(" + std::to_string(k) + ", " + std::to_string(k + 1) + ", " +
                    std::to_string(k * 7 % 1000) + ")";
        } else {
            text += "(-" + std::to_string(k) + ".25, 1e-3,0.5e2, " + std::to_string(k % 13) + ")";
        }
    }
    return text + ")";
}

constexpr std::size_t Elements = 120000;

TEST(NumberTupleReading, ReadsAheadAsOneThreadReads) {
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"plain list", longList(Elements, 0, "")},
        {"two lists and values after them",
         "a " + longList(Elements / 2, 0, "") + " b " + longList(Elements, 0, "") + " c { x = 1 }"},
        {"CR LF line ends", longList(Elements, 0, "", "\r\n")},
        {"comments that look like element starts",
         longList(Elements, 997, "/* ,\n (1, 2), ( */ // ,  (3)\n")},
        {"a lone slash before elements", longList(Elements, 1009, "/ ")},
        {"an element of another form midway", longList(Elements, 90001, "(1, a), ")},
        {"a nested tuple midway", longList(Elements, 70001, "((1, 2)), ")},
        {"an empty element midway", longList(Elements, 110001, "(), ")},
        {"a missing comma midway", longList(Elements, 80001, "(1, 2) ")},
        {"a comma inside an element", longList(Elements, 50001, "(1,, 2), ")},
        {"an unterminated comment near the end", longList(Elements, Elements - 5, "/* ")},
        {"a list that ends early",
         longList(Elements / 8, 0, "") + "\n" + std::string(3 << 20, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Read> one = readAll(c.text, 1);
        const std::vector<Read> many = readAll(c.text, 8);
        ASSERT_FALSE(one.empty());
        ASSERT_EQ(one.size(), many.size());
        for (std::size_t k = 0; k < one.size(); ++k) {
            // EXPECT_EQ would print megabytes.
            EXPECT_TRUE(one[k] == many[k]) << "value " << k << ": " << one[k].head.substr(0, 80)
                                           << " against " << many[k].head.substr(0, 80);
        }
    }
}

TEST(NumberTupleReading, KeepsTheFlatFormOnlyWhereOneThreadDoes) {
    const std::vector<Read> plain = readAll(longList(Elements, 0, ""), 8);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].head, "tuple@0:flat 120000");
    EXPECT_EQ(plain[0].numbers.size(), 420000u);
    EXPECT_EQ(plain[0].numbers[3], -1.25);
    const std::vector<Read> mixed = readAll(longList(Elements, 90001, "(1, a), "), 8);
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(mixed[0].head.find("flat"), std::string::npos);
}

}  // namespace
