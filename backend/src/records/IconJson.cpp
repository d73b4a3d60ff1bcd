/*
 * Reads one icon request item from a parsed JSON value and writes the refetch counts and the
 * progress record as JSON text. Constant shape tables pair members with their keys, and the shared
 * record helpers work from them, so the functions themselves spell out no key. The same tables are
 * passed to describe_icon_records, which keeps the descriptions in step with what is read and
 * written.
 */
#include <records/IconJson.h>

#include <records/FieldTable.h>

namespace marl::records {

namespace detail {

using enum Presence;

constexpr Shape<IconItem, 4> ICON_ITEM_SHAPE {
    "IconItem",
    {
        value_field<&IconItem::source>("source", Required),
        value_field<&IconItem::id>("id", Required),
        value_field<&IconItem::homepage>("homepage", Optional),
        value_field<&IconItem::game_name>("gameName", Optional),
    },
};

constexpr Shape<RefetchResult, 2> REFETCH_RESULT_SHAPE {
    "RefetchResult",
    {
        written_field<&RefetchResult::fetched>("fetched"),
        written_field<&RefetchResult::failed>("failed"),
    },
};

constexpr Shape<IconProgress, 2> ICON_PROGRESS_SHAPE {
    "IconProgress",
    {
        written_field<&IconProgress::current>("current"),
        written_field<&IconProgress::total>("total"),
    },
};

ErrorOr<void> read_value(json::Value const& value, IconItem& out)
{
    return read_record(value, ICON_ITEM_SHAPE, out);
}

}

ErrorOr<IconItem> icon_item_from_value(json::Value const& value)
{
    IconItem item;
    // TRY returns a failure at once, so a partly filled item never reaches the caller.
    TRY(detail::read_value(value, item));
    return item;
}

std::string encode_refetch_result(std::uint32_t fetched, std::uint32_t failed)
{
    // The braces fill the record by position, so fetched must stay declared before failed. Both
    // have the same type, and swapping them would still compile but exchange the counts.
    return encode_refetch_result(RefetchResult { fetched, failed });
}

std::string encode_refetch_result(RefetchResult const& result)
{
    return detail::record_to_json(detail::REFETCH_RESULT_SHAPE, result);
}

void icon_progress_to_json(IconProgress const& progress, json::Writer& writer)
{
    detail::write_record(writer, detail::ICON_PROGRESS_SHAPE, progress);
}

std::string icon_progress_to_json(IconProgress const& progress)
{
    std::string out;
    json::Writer writer(out);
    icon_progress_to_json(progress, writer);
    return out;
}

}

namespace marl::records::detail {

void describe_icon_records(json::Writer& writer)
{
    describe_shape(writer, ICON_ITEM_SHAPE);
    describe_shape(writer, REFETCH_RESULT_SHAPE);
    describe_shape(writer, ICON_PROGRESS_SHAPE);
}

}
