/*
 * Turns an update offer into JSON and describes its record through a json::Writer, both from one
 * constant field table.
 */
#include <records/UpdateOffer.h>

#include <records/FieldTable.h>

namespace marl::records {

namespace detail {

// A field added to the struct is left out of the JSON until it is listed here and the count
// raised.
constexpr Shape<UpdateOffer, 4> UPDATE_OFFER_SHAPE {
    "UpdateOffer",
    {
        written_field<&UpdateOffer::version>("version"),
        written_field<&UpdateOffer::current_version>("currentVersion"),
        written_field<&UpdateOffer::date>("date"),
        written_field<&UpdateOffer::body>("body"),
    },
};

}

std::string update_offer_to_json(UpdateOffer const& offer)
{
    return detail::record_to_json(detail::UPDATE_OFFER_SHAPE, offer);
}

}

namespace marl::records::detail {

void describe_update_offer_records(json::Writer& writer)
{
    describe_shape(writer, UPDATE_OFFER_SHAPE);
}

}
