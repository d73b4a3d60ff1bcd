#include <records/ListingJson.h>

namespace marl::records {

namespace {

void optional_text(json::Writer& writer, std::string_view key, std::optional<std::string> const& text)
{
    writer.key(key);
    if (text)
        writer.string(*text);
    else
        writer.null();
}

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
    writer.begin_object();
    writer.key("id");
    writer.string(package.id);
    writer.key("name");
    writer.string(package.name);
    writer.key("source");
    writer.string(source_name(package.source));
    optional_text(writer, "version", package.version);
    optional_text(writer, "availableVersion", package.available_version);
    optional_text(writer, "publisher", package.publisher);
    optional_text(writer, "installLocation", package.install_location);
    optional_text(writer, "homepage", package.homepage);
    optional_text(writer, "description", package.description);
    writer.key("installed");
    writer.boolean(package.installed);
    writer.end_object();
}

void search_group_to_json(SearchGroup const& group, json::Writer& writer)
{
    writer.begin_object();
    writer.key("name");
    writer.string(group.name);
    optional_text(writer, "publisher", group.publisher);
    optional_text(writer, "description", group.description);
    writer.key("installed");
    writer.boolean(group.installed);
    writer.key("variants");
    writer.begin_array();
    for (auto const& variant : group.variants)
        package_to_json(variant, writer);
    writer.end_array();
    writer.end_object();
}

void manager_status_to_json(ManagerStatus const& status, json::Writer& writer)
{
    writer.begin_object();
    writer.key("source");
    writer.string(source_name(status.source));
    writer.key("available");
    writer.boolean(status.available);
    writer.key("needsSetup");
    writer.boolean(status.needs_setup);
    optional_text(writer, "detail", status.detail);
    writer.end_object();
}

static std::string_view stream_name(OutputStream stream)
{
    return stream == OutputStream::Stdout ? "stdout" : "stderr";
}

void oplog_payload(OpLogLine const& line, json::Writer& writer)
{
    writer.begin_object();
    writer.key("opId");
    writer.string(line.op_id);
    writer.key("stream");
    writer.string(stream_name(line.stream));
    writer.key("line");
    writer.string(line.line);
    writer.end_object();
}

std::string oplog_payload(OpLogLine const& line)
{
    // {"opId":"…","stream":"stdout","line":"…"} is 36 bytes around the two texts; escapes may add more.
    std::string out;
    out.reserve(line.op_id.size() + line.line.size() + 48);
    out.append(R"({"opId":)");
    json::append_string(out, line.op_id);
    out.append(line.stream == OutputStream::Stdout ? R"(,"stream":"stdout","line":)"
                                                   : R"(,"stream":"stderr","line":)");
    json::append_string(out, line.line);
    out.push_back('}');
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
    if (!package)
        return "null";
    return package_to_json(*package);
}

std::string packages_to_json(std::span<Package const> packages)
{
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
