/*
 * Writes packages, search groups, manager states and output lines as JSON. Shape tables pair
 * members with keys, and the functions that take a writer hand them to write_record. The functions
 * that return text own a string, put a writer on it and call those, so a record looks the same
 * alone or in a list. The text form of oplog_payload is the exception: it builds its object by
 * hand and uses neither table nor writer.
 */
#include <records/ListingJson.h>

#include <records/FieldTable.h>

namespace marl::records {

namespace detail {

// The second template argument is the number of rows, so a new key needs both a row and a higher
// count. Moving a row changes the order of the written keys.
constexpr Shape<Package, 10> PACKAGE_SHAPE {
    "Package",
    {
        written_field<&Package::id>("id"),
        written_field<&Package::name>("name"),
        written_field<&Package::source>("source"),
        written_field<&Package::version>("version"),
        written_field<&Package::available_version>("availableVersion"),
        written_field<&Package::publisher>("publisher"),
        written_field<&Package::install_location>("installLocation"),
        written_field<&Package::homepage>("homepage"),
        written_field<&Package::description>("description"),
        written_field<&Package::installed>("installed"),
    },
};

constexpr Shape<SearchGroup, 5> SEARCH_GROUP_SHAPE {
    "SearchGroup",
    {
        written_field<&SearchGroup::name>("name"),
        written_field<&SearchGroup::publisher>("publisher"),
        written_field<&SearchGroup::description>("description"),
        written_field<&SearchGroup::installed>("installed"),
        written_field<&SearchGroup::variants>("variants"),
    },
};

constexpr Shape<ManagerStatus, 4> MANAGER_STATUS_SHAPE {
    "ManagerStatus",
    {
        written_field<&ManagerStatus::source>("source"),
        written_field<&ManagerStatus::available>("available"),
        written_field<&ManagerStatus::needs_setup>("needsSetup"),
        written_field<&ManagerStatus::detail>("detail"),
    },
};

// The fast writer of the payload below spells these keys out again; a test holds the two alike.
constexpr Shape<OpLogLine, 4> OPLOG_LINE_SHAPE {
    "OpLogLine",
    {
        written_field<&OpLogLine::op_id>("opId"),
        written_field<&OpLogLine::stream>("stream"),
        written_field<&OpLogLine::line>("line"),
        written_field<&OpLogLine::frame>("frame"),
    },
};

// Any value but Stdout comes out as "stderr", so a third stream would need its own case here and
// in the text form of oplog_payload.
void write_value(json::Writer& writer, OutputStream stream)
{
    writer.string(stream == OutputStream::Stdout ? "stdout" : "stderr");
}

// Lets a package be written as a nested value, as in the variants of a search group, with the same
// keys it has on its own.
void write_value(json::Writer& writer, Package const& package)
{
    write_record(writer, PACKAGE_SHAPE, package);
}

}

namespace {

// Writes the items in the order given; an empty span gives "[]". No separator is written here,
// because the writer puts the commas between array elements.
template<class T, class Write> std::string list_to_json(std::span<T const> items, Write write)
{
    std::string out;
    json::Writer writer(out);
    writer.begin_array();
    for (auto const& item : items)
        write(item, writer);
    writer.end_array();
    return out;
}

}

void package_to_json(Package const& package, json::Writer& writer)
{
    detail::write_value(writer, package);
}

void search_group_to_json(SearchGroup const& group, json::Writer& writer)
{
    detail::write_record(writer, detail::SEARCH_GROUP_SHAPE, group);
}

void manager_status_to_json(ManagerStatus const& status, json::Writer& writer)
{
    detail::write_record(writer, detail::MANAGER_STATUS_SHAPE, status);
}

void oplog_payload(OpLogLine const& line, json::Writer& writer)
{
    detail::write_record(writer, detail::OPLOG_LINE_SHAPE, line);
}

std::string oplog_payload(OpLogLine const& line)
{
    // {"opId":"…","stream":"stdout","line":"…","frame":false} is 51 bytes around the two texts;
    // escapes may add more.
    std::string out;
    // An id of 4 bytes and a line of 20 reserve 4 + 20 + 64 = 88 bytes, more than the finished
    // text needs when nothing is escaped. Many escapes can pass that size, which costs a
    // reallocation but no data.
    out.reserve(line.op_id.size() + line.line.size() + 64);
    out.append(R"({"opId":)");
    json::append_string(out, line.op_id);
    // The stream and frame values come from fixed literals and need no escaping; the id and the
    // line can hold quotes or control characters, so they go through append_string, which also
    // adds the quotes around them.
    out.append(line.stream == OutputStream::Stdout ? R"(,"stream":"stdout","line":)"
                                                   : R"(,"stream":"stderr","line":)");
    json::append_string(out, line.line);
    out.append(line.frame ? R"(,"frame":true})" : R"(,"frame":false})");
    return out;
}

std::string package_to_json(Package const& package)
{
    std::string out;
    json::Writer writer(out);
    package_to_json(package, writer);
    return out;
}

std::string optional_package_to_json(std::optional<Package> const& package)
{
    // An absent package becomes the JSON word null rather than an empty string, so the answer is
    // still valid JSON.
    if (!package)
        return "null";
    return package_to_json(*package);
}

std::string packages_to_json(std::span<Package const> packages)
{
    // package_to_json is overloaded, so its bare name could not be deduced as the Write argument.
    // The lambda picks the form that takes a writer.
    return list_to_json(packages, [](Package const& p, json::Writer& w) { package_to_json(p, w); });
}

std::string search_groups_to_json(std::span<SearchGroup const> groups)
{
    return list_to_json(groups, [](SearchGroup const& g, json::Writer& w) { search_group_to_json(g, w); });
}

std::string manager_statuses_to_json(std::span<ManagerStatus const> statuses)
{
    return list_to_json(
        statuses, [](ManagerStatus const& s, json::Writer& w) { manager_status_to_json(s, w); });
}

}

namespace marl::records::detail {

// Shapes are described in the order listed here. A new shape is not picked up by itself and needs
// its own line.
void describe_listing_records(json::Writer& writer)
{
    describe_shape(writer, PACKAGE_SHAPE);
    describe_shape(writer, SEARCH_GROUP_SHAPE);
    describe_shape(writer, MANAGER_STATUS_SHAPE);
    describe_shape(writer, OPLOG_LINE_SHAPE);
}

}
