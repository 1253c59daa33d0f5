// A tuple whose elements are all tuples of numbers, held as flat arrays: the form the reader
// gives the long numeric lists of a scene (a mesh's points, faces and normals), which would
// otherwise cost one value object per number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "parser/obj.h"

/// The numbers of the element tuples in order and where each element ends in them. Where an
/// element stands in the text is not kept: reading the list again finds it, and only an error
/// or an expansion needs it.
struct NumberTupleList {
    std::vector<double> numbers;
    /// ends[k] is one past the last number of element k.
    std::vector<std::uint32_t> ends;

    std::size_t count() const { return ends.size(); }
    std::size_t sizeOf(std::size_t k) const { return ends[k] - (k == 0 ? 0 : ends[k - 1]); }
    const double* numbersOf(std::size_t k) const {
        return numbers.data() + (k == 0 ? 0 : ends[k - 1]);
    }
};

/// Behaves as a TupleObj of TupleObjs of ScalarObjs in every respect; a consumer that knows the
/// kind reads the flat arrays instead. The scene text it was read from must outlive it.
class NumberTuplesObj : public Obj {
public:
    NumberTuplesObj(std::string_view source, NumberTupleList list);
    ~NumberTuplesObj() override;

    std::string typeName() const override;
    void printTo(std::ostream& out) const override;
    /// The element tuples as value objects, made on the first call.
    const ObjList& asTuple() const override;

    const NumberTupleList& tuples() const { return list; }
    /// The offset of element k's '(' in the scene text.
    std::size_t elementOffset(std::size_t k) const;

private:
    std::string_view source;
    NumberTupleList list;
    mutable std::unique_ptr<ObjList> expanded;
};

/// Where the first count elements of the number tuple list whose '(' is at open start, found by
/// reading the list again as the reader read it the first time.
std::vector<std::size_t> numberTupleStarts(std::string_view source, std::size_t open,
                                           std::size_t count);

/// The element of a number tuple list as the reader would have built it one value at a time:
/// a TupleObj of ScalarObjs with the numbers given, each placed where it stands in the text.
std::unique_ptr<Obj> expandNumberTuple(std::string_view source, std::size_t start,
                                       const double* numbers, std::size_t count);
