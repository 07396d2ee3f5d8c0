#pragma once
// The host text of a call record: the installer's bracket template (literal text with
// fields written as [NAME] or [NAME(width)]) filled with the values of a finished call.
// Widths count bytes of the host link's encoding (in GBK a Chinese character counts two);
// a value longer than its width is never cut.
#include <string>
#include <string_view>
#include <vector>

#include "CallRecord.h"
#include "core/Money.h"

namespace halvern {

struct TDbSetting;

// A parsed bill template: literal pieces and fields in order.
struct BillTemplate {
    struct Piece {
        bool field = false;
        std::string text;  // the literal text, or the field's name
        int width = 0;     // minimum width of a field; 0 inserts the value unchanged
    };
    std::vector<Piece> pieces;
    std::vector<std::string> names;  // the field names in order, at most the maximum count
    bool left = false;               // fields padded on the right instead of the left

    // Fills the fields in order with `values` (missing values are empty). `encoding` is the
    // host link's encoding, in which the widths are counted.
    std::string Fill(const std::vector<std::string>& values, const std::string& encoding = "GBK") const;
};

// The largest width a template field may ask for; a larger number is taken as this.
inline constexpr int kMaxFieldWidth = 1024;
// Templates take at most this many fields; later brackets stay in the text as they are.
inline constexpr int kMaxBillFields = 11;

// The content of a template bracket, "NAME" or "NAME(width)" (bill and host templates).
struct TemplateField {
    std::string name;  // the text before "(", or all of it
    int width = 0;     // the decimal number after "(", at most kMaxFieldWidth; 0 when it is not one
};
// With `closeRequired` (host templates) the number must be closed by ")", else the width is
// 0; without it (bill templates) the number runs to ")" or to the end: "CO(2" is 2 wide.
TemplateField ParseTemplateField(std::string_view content, bool closeRequired);

// Parses a bill template. An empty bracket "[]" and a "[" without "]" vanish; a width
// that is not a decimal number gives a field without width; brackets after the `maxFields`th
// field stay literal text. A "%" is ordinary literal text.
BillTemplate ParseTemplate(std::string_view text, bool left, int maxFields = kMaxBillFields);

// The value of one named field of a call (empty for a name the template language does not
// know; names are compared with their letter case).
std::string BillFieldValue(const std::string& name, const CallRecord& r, Money cost, Money plus, bool durationMmSs);

// The text of one call (UTF-8) from the template, the alignment and duration options.
std::string MakeBillText(std::string_view billFormat, bool alignLeft, bool durationMmSs, const CallRecord& r,
                         Money cost, Money plus, const std::string& encoding = "GBK");
// The same from the current settings (BILLFORMAT, BILLALIGN).
std::string MakeBillText(const TDbSetting& s, const CallRecord& r, Money cost, Money plus,
                         const std::string& encoding = "GBK");

// The length of a UTF-8 text in bytes of `encoding` (GBK: a Chinese character counts two).
std::size_t EncodedLength(std::string_view utf8, const std::string& encoding);
// `value` padded with blanks to `width` bytes of `encoding`: on the left when right-aligned,
// on the right when left-aligned. A longer value is returned unchanged.
std::string PadField(const std::string& value, int width, bool left, const std::string& encoding);

}  // namespace halvern
