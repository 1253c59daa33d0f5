// The reader on a text in memory, as the loader uses it, against the reader on a stream: the
// same trees (long lists of number tuples held flat included) and the same errors, and every
// value placed where it starts in the text.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "parser/char_input.h"
#include "parser/number_tuples.h"
#include "parser/parser.h"
#include "parser/value_reader.h"

namespace {

// The tree as text, with the type and the first character of the text at each value's start.
std::string dump(const Obj* value, const std::string& text) {
    std::string at;
    if (value->sourceOffset() != NoSourceOffset) {
        at = "@" + text.substr(value->sourceOffset(), 1);
    }
    std::ostringstream out;
    out << value->typeName() << at << ":";
    value->printTo(out);
    std::string result = out.str();
    if (value->typeName() == "tuple") {
        for (const auto& element : value->asTuple()) {
            result += " [" + dump(element.get(), text) + "]";
        }
    } else if (value->typeName() == "dict") {
        for (const auto& entry : value->asDict()) {
            result += " [" + entry.first + "=" + dump(entry.second.get(), text) + "]";
        }
    } else if (value->typeName() == "named") {
        result += " [" + dump(value->childValue(), text) + "]";
    }
    return result;
}

// Every value of the text, or the error that ends it, read either way. Stream values carry no
// positions, so only the memory dump has the "@" marks; they are compared without them.
struct Reading {
    std::vector<std::string> values;
    std::string error;
    std::size_t errorOffset = NoSourceOffset;
    bool flat = false;
};

Reading fromMemory(const std::string& text) {
    Reading reading;
    MemoryInput in(text.data(), text.data() + text.size());
    ValueReader<MemoryInput> reader(in);
    try {
        while (std::unique_ptr<Obj> value = reader.value()) {
            reading.flat = reading.flat || dynamic_cast<const NumberTuplesObj*>(value.get());
            reading.values.push_back(dump(value.get(), text));
        }
    } catch (const ParseError& e) {
        reading.error = e.getMessage();
        reading.errorOffset = e.sourceOffset();
    }
    return reading;
}

Reading fromStream(const std::string& text) {
    Reading reading;
    std::istringstream in(text);
    try {
        while (std::unique_ptr<Obj> value = readValue(in)) {
            reading.values.push_back(dump(value.get(), text));
        }
    } catch (const ParseError& e) {
        reading.error = e.getMessage();
    }
    return reading;
}

std::string withoutPositions(std::string text) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
        text.erase(at, 2);
    }
    return text;
}

TEST(MemoryReaderTest, SameTreesAndErrorsAsTheStreamReader) {
    struct Case {
        const char* name;
        std::string text;
        bool flat;  // whether the first value is held flat
    };
    const std::string deep = std::string(998, '(') + "(1, 2)" + std::string(998, ')');
    const Case cases[] = {
        {"points", "((0, 4.2, 0), (-1e3, 5e-1, 1.5.5), (3, 2, 1))", true},
        {"faces of several lengths", "((0, 1, 2), (2, 3, 4, 5, 6), (7, 8, 9))", true},
        {"comments and line ends inside", "( /* a */ (1 ,\r\n 2) // b\n , (3\t)\r\n)", true},
        {"lone slash before a number", "((/1, 2), (3, 4))", true},
        {"one element", "((5))", true},
        {"a name among the numbers", "((1, 2), (3, x), (4, 5))", false},
        {"a tuple inside an element", "((1, 2), ((3), 4))", false},
        {"a word after the tuples", "((1, 0, 0, 5), (0, 1, 0, 0), box { m = 1; })", false},
        {"plain numbers", "(1, 2, 3)", false},
        {"number first, tuples after", "(1, (2, 3))", false},
        {"string element", "((1, \"2\"))", false},
        {"missing comma between elements", "((1, 2) (3, 4))", false},
        {"missing comma inside an element", "((1, 2), (3 4))", false},
        {"trailing comma", "((1, 2), (3, 4),)", false},
        {"empty element", "((1, 2), ())", false},
        {"end inside an element", "((1, 2), (3,", false},
        {"end after an element", "((1, 2), (3, 4)", false},
        {"unterminated comment inside", "((1, 2), (3, /* 4))", false},
        {"plus sign", "((1e+5, 2))", false},
        {"as deep as allowed", deep, false},
        {"one level too deep", "(" + deep + ")", false},
        {"in a dictionary", "mesh { points = ((0, 0, 0), (1, 0, 0)); faces = ((0, 1, 1)); }",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading memory = fromMemory(c.text);
        const Reading stream = fromStream(c.text);
        ASSERT_EQ(memory.values.size(), stream.values.size());
        for (size_t i = 0; i < memory.values.size(); ++i) {
            EXPECT_EQ(withoutPositions(memory.values[i]), stream.values[i]);
        }
        EXPECT_EQ(memory.error, stream.error);
        if (!memory.error.empty()) {
            EXPECT_NE(memory.errorOffset, NoSourceOffset);
        }
        if (c.flat) {
            EXPECT_TRUE(memory.flat) << "not held flat";
        }
    }
}

TEST(MemoryReaderTest, ValuesAndErrorsStandWhereTheyStart) {
    const std::string text = "((0, -4.2, 7), (1, 2, 3))";
    const Reading reading = fromMemory(text);
    ASSERT_EQ(reading.values.size(), 1u);
    // Every tuple at its '(', every number at its first character.
    EXPECT_EQ(reading.values[0],
              "tuple@(:((0, -4.2, 7), (1, 2, 3)) [tuple@(:(0, -4.2, 7) [scalar@0:0] "
              "[scalar@-:-4.2] [scalar@7:7]] [tuple@(:(1, 2, 3) [scalar@1:1] [scalar@2:2] "
              "[scalar@3:3]]");

    struct Case {
        const char* name;
        std::string text;
        char at;  // the character the error stands at; 0 for the end of input
    };
    const Case cases[] = {
        {"missing comma", "((1, 2) (3, 4))", '('},
        {"missing comma inside", "((1, 2), (3 4))", '4'},
        {"end of input", "((1, 2), (3,", 0},
        {"expected equals", "{ a 1 }", '1'},
        {"unterminated comment", "((1, /* 2))", '/'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading r = fromMemory(c.text);
        ASSERT_FALSE(r.error.empty());
        if (c.at == 0) {
            EXPECT_EQ(r.errorOffset, c.text.size());
        } else {
            ASSERT_LT(r.errorOffset, c.text.size());
            EXPECT_EQ(c.text[r.errorOffset], c.at);
        }
    }
}

}  // namespace
