// Tests of the tokenizer: spaces and comments, words, strings, numbers, line ends, stream state.
#include "parser/tokenizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <sstream>
#include <string>

#include "support/stream_chars.h"

namespace {

using testing_support::getChar;
using testing_support::peekChar;

// The characters the tokenizer would see after the last read.
std::string rest(std::istream& in) {
    std::string text;
    // Draining to the end normally leaves the stream with its fail bit set, so a check of the
    // state a read left behind must come before this call. On a stream that has already failed the
    // first get returns EOF and the result is empty, whatever is still buffered.
    for (int c = getChar(in); c != EOF; c = getChar(in)) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// Takes a plain function pointer, so only lambdas without captures fit. A read that returns
// normally gives "no error", which then shows up as a mismatch against the expected message; an
// exception that is not a ParseError passes through and fails the test.
std::string parseErrorOf(void (*read)(std::istream&), const std::string& input) {
    std::istringstream in(input);
    try {
        read(in);
    } catch (const ParseError& e) {
        return e.getMessage();
    }
    return "no error";
}

TEST(SkipSpaceTest, SkipsWhitespaceAndComments) {
    struct Case {
        const char* name;
        const char* input;
        // The expected return value of skipSpace: true when it stopped at something other than
        // space or a comment. A lone slash counts too, though it is consumed: "/ x" returns true
        // and leaves " x".
        bool significant;
        const char* rest;
        // The fail bit right after the call. In this table it is the opposite of the return value,
        // so "nothing left" and a failed stream go together.
        bool failed;
    };
    const Case cases[] = {
        {"empty input", "", false, "", true},
        {"only whitespace", " \t\n\r \n", false, "", true},
        {"line comment as last line", "// note", false, "", true},
        {"comments and blank lines only", "// a\n\n/* b */  // c\n", false, "", true},
        {"significant character", "x", true, "x", false},
        {"trailing space is left", "  x  ", true, "x  ", false},
        {"block comment", "/* a */x", true, "x", false},
        {"star before the closing star-slash", "/* a **/x", true, "x", false},
        {"empty block comment", "/**/x", true, "x", false},
        {"opening star does not close", "/*/ still inside */x", true, "x", false},
        {"block comment ends at the first close", "/* a */x */", true, "x */", false},
        {"multi-line block comment", "/* a\n b\n*/\ny", true, "y", false},
        {"line comment marker inside a block comment", "/* a // b */c", true, "c", false},
        {"block opener inside a line comment", "// a /* b\nc", true, "c", false},
        {"several comments in a row", "/* a */ /* b */\n// c\n  y z", true, "y z", false},
        {"lone slash keeps the space after it", "/ x", true, " x", false},
        {"lone slash before a word", "/x", true, "x", false},
        {"lone slash after a comment", "// c\n/x", true, "x", false},
        {"lone slash at the end", "/", true, "", false},
        {"CRLF line ends", "\r\n// c\r\n  \r\nx", true, "x", false},
        {"lone carriage return is whitespace", "\r \rx", true, "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.input);
        EXPECT_EQ(skipSpace(in), c.significant);
        // Checked before rest(), which would set the fail bit itself by reading to the end.
        EXPECT_EQ(in.fail(), c.failed);
        EXPECT_EQ(rest(in), c.rest);
    }
}

TEST(SkipSpaceTest, UnterminatedBlockComment) {
    const char* inputs[] = {"/* a", "/*", "/*/", "/* a *", "/* a * /", "// ok\n/* a\r\n"};
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        EXPECT_EQ(parseErrorOf([](std::istream& in) { skipSpace(in); }, input),
                  "Parse Error: unterminated comment");
    }
}

TEST(SkipSpaceTest, FailedStreamIsNotRead) {
    std::istringstream in("x");
    in.setstate(std::ios_base::failbit);
    EXPECT_FALSE(skipSpace(in));
    // Without clearing the bit, rest() would return nothing even though the "x" is still there,
    // and the test could not tell an unread character from a consumed one.
    in.clear();
    EXPECT_EQ(rest(in), "x");
}

TEST(ReadWordTest, ReadsUpToADelimiter) {
    struct Case {
        const char* name;
        const char* input;
        const char* word;
        const char* rest;
    };
    // The first character is taken without a delimiter check, and CR/LF counts as one newline. So
    // "\r\nab" gives "\nab": the folded newline is the free first character, then a and b follow.
    // In "a\r\r\nb" the first CR joins the word, while the second belongs to the CR/LF that ends
    // it.
    const Case cases[] = {
        {"stops at equals", "abc=1", "abc", "=1"},
        {"dash and dot are word characters", "a-b.c;", "a-b.c", ";"},
        {"first character is taken whatever it is", ",x)", ",x", ")"},
        {"first character may be a closer", "))", ")", ")"},
        {"word at the end of input", "abc", "abc", ""},
        {"empty input", "", "", ""},
        {"quotes, digits, hash and high bytes are word characters", "\"q#-9.\xC3\xA9\\x y",
         "\"q#-9.\xC3\xA9\\x", " y"},
        {"lone carriage return is a word character", "a\rb c", "a\rb", " c"},
        {"CRLF ends a word like a newline", "ab\r\ncd", "ab", "\ncd"},
        {"carriage return before CRLF", "a\r\r\nb", "a\r", "\nb"},
        {"CRLF as the first character", "\r\nab", "\nab", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.input);
        EXPECT_EQ(readWord(in), c.word);
        EXPECT_EQ(rest(in), c.rest);
    }
}

TEST(ReadWordTest, EachDelimiterEndsAWord) {
    // Looping over a std::string leaves out the terminating NUL, which a loop over the bare
    // literal would try as a delimiter as well.
    for (char delimiter : std::string(" \t\n={}();,/")) {
        SCOPED_TRACE(std::string("delimiter '") + delimiter + "'");
        std::istringstream in(std::string("ab") + delimiter + "cd");
        EXPECT_EQ(readWord(in), "ab");
        // The delimiter must stay in the stream, since the caller still has to see it.
        EXPECT_EQ(peekChar(in), delimiter);
    }
}

TEST(ReadStringTest, ReadsTextBetweenQuotes) {
    struct Case {
        const char* name;
        const char* input;
        const char* text;
        const char* rest;
    };
    // The input starts at the opening quote, and both quotes are consumed. A backslash escapes
    // nothing, so the next quote ends the text.
    const Case cases[] = {
        {"plain text", "\"abc\"x", "abc", "x"},
        {"empty string", "\"\"", "", ""},
        {"backslash is ordinary", "\"C:\\scenes\\new\"", "C:\\scenes\\new", ""},
        {"string spanning two lines", "\"two\nlines\"", "two\nlines", ""},
        {"CRLF inside a string is one newline", "\"two\r\nlines\"", "two\nlines", ""},
        {"lone carriage return is kept", "\"a\rb\"", "a\rb", ""},
        {"comment markers are text", "\"a // b /* c\" d", "a // b /* c", " d"},
        {"adjacent strings", "\"a\"\"b\"", "a", "\"b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.input);
        std::unique_ptr<StringObj> value = readString(in);
        // Stops the whole test on a null result, before the dereference below.
        ASSERT_TRUE(value);
        EXPECT_EQ(value->asString(), c.text);
        EXPECT_EQ(rest(in), c.rest);
    }
}

TEST(ReadStringTest, UnterminatedString) {
    const char* inputs[] = {"\"abc", "\"", "\"abc\r", "\"line\r\n"};
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        EXPECT_EQ(parseErrorOf([](std::istream& in) { readString(in); }, input),
                  "Parse error: unterminated string.");
    }
}

TEST(ReadNumberTest, ConvertsTheLeadingDecimalConstant) {
    struct Case {
        const char* name;
        // A std::string rather than a pointer, because the long rows are built at run time and a
        // pointer into such a temporary would dangle.
        std::string input;
        double value;
        const char* rest;
    };
    // Reading has two steps: a run of digits, points, minus signs and e or E is consumed, then the
    // decimal constant at its start is converted. "1-2" is consumed whole but gives 1; "1e+5"
    // stops at the plus, so the run is "1e" and the value 1. An empty run gives 0 and consumes
    // nothing. The last two rows have runs of 73 and 84 characters, which must be neither cut
    // short nor left partly unread.
    const Case cases[] = {
        {"integer", "3", 3.0, ""},
        {"stops at a letter", "12abc", 12.0, "abc"},
        {"plus is not a number character", "1e+5", 1.0, "+5"},
        {"leading plus gives an empty run", "+5", 0.0, "+5"},
        {"negative fraction", "-.5", -0.5, ""},
        {"second point is consumed and ignored", "1.5.5", 1.5, ""},
        {"minus alone", "-", 0.0, ""},
        {"inner minus is consumed and ignored", "1-2", 1.0, ""},
        {"exponent", "2.5e3,", 2500.0, ","},
        {"capital exponent", "1E2)", 100.0, ")"},
        {"dangling exponent", "1e", 1.0, ""},
        {"run without a leading number", "e5", 0.0, ""},
        {"leading zeros", "00012 ", 12.0, " "},
        {"stops at a space", "-7 8", -7.0, " 8"},
        {"stops at a line end", "0.25\r\nx", 0.25, "\nx"},
        {"overflow is infinite", "1e400", std::numeric_limits<double>::infinity(), ""},
        {"run longer than any ordinary number", "1" + std::string(70, '0') + ".5;", 1e70, ";"},
        {"long run with junk after the constant", "0.5" + std::string(80, '-') + "9)", 0.5, ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.input);
        std::unique_ptr<ScalarObj> value = readNumber(in);
        ASSERT_TRUE(value);
        EXPECT_DOUBLE_EQ(value->asScalar(), c.value);
        EXPECT_EQ(rest(in), c.rest);
    }
}

// peekChar and getChar must leave the stream in the state its own peek and get would, so that
// checks of eof() and fail() by callers behave the same.
TEST(CharacterAccessTest, StreamStateMatchesTheStreamsOwnAccess) {
    enum Op { Peek, Get };
    // Five gets against at most three characters, so every input is read past its end. With "abc"
    // the third peek meets the end, the get after it fails, and the last two operations act on a
    // failed stream.
    const Op ops[] = {Peek, Get, Peek, Get, Get, Peek, Get, Peek, Get};
    for (const char* input : {"", "a", "ab", "abc"}) {
        SCOPED_TRACE(input);
        std::istringstream ours(input);
        std::istringstream theirs(input);
        for (Op op : ops) {
            int mine = op == Peek ? peekChar(ours) : getChar(ours);
            int expected = op == Peek ? theirs.peek() : theirs.get();
            EXPECT_EQ(mine, expected);
            // Compared after every step, so a difference shows at the operation that caused it,
            // not only in the final state.
            EXPECT_EQ(ours.rdstate(), theirs.rdstate());
        }
    }
}

TEST(CharacterAccessTest, StateAfterReadsAtTheEnd) {
    std::istringstream word("abc");
    EXPECT_EQ(readWord(word), "abc");
    // The word ends by running into the end of input, which sets only the end bit; a word was
    // read, so the stream has not failed. The skipSpace that follows finds nothing and sets the
    // fail bit.
    EXPECT_TRUE(word.eof());
    EXPECT_FALSE(word.fail());
    EXPECT_FALSE(skipSpace(word));
    EXPECT_TRUE(word.fail());

    std::istringstream empty("");
    EXPECT_EQ(readWord(empty), "");
    // Here not even a first character was available, so the read itself fails. This separates an
    // empty input from a word that merely ends with it.
    EXPECT_TRUE(empty.fail());

    std::istringstream number("42");
    EXPECT_DOUBLE_EQ(readNumber(number)->asScalar(), 42.0);
    // The same rule for numbers: reaching the end after at least one digit is not a failure.
    EXPECT_TRUE(number.eof());
    EXPECT_FALSE(number.fail());
}

}  // namespace
