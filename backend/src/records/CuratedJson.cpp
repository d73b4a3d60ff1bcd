/*
 * Reads and writes the curated catalog at each of its levels: file, category, app and variant.
 * Each level has a field table, and the read_text, read_value and write_value overloads tie a
 * record type to its table. A list field calls the overload of its element type, so reading a file
 * descends through categories and apps to variants. The public functions are thin entries into
 * this: whole documents go through read_document, which also checks what follows the record, while
 * single records go through read_one.
 */
#include <records/CuratedJson.h>

#include <records/FieldTable.h>

namespace marl::records {

namespace detail {

using enum Presence;

// With no directions named, these fields can be read from text, read from a parsed value and
// written.
constexpr Shape<CuratedVariant, 2> VARIANT_SHAPE {
    "CuratedVariant",
    {
        field<&CuratedVariant::source>("source", Required),
        field<&CuratedVariant::id>("id", Required),
    },
};

// The order here is a contract three times over: it is the written key order, the position of each
// element in the array form, and the numbering that curated_app_key_field casts to
// CuratedAppField. A new field needs the same place in that enum. As everything after source is
// Defaulted, an array of just id and source is accepted, and the fields left out keep the initial
// values of CuratedApp.
constexpr Shape<CuratedApp, 11> APP_SHAPE {
    "CuratedApp",
    {
        field<&CuratedApp::id>("id", Required),
        field<&CuratedApp::source>("source", Required),
        field<&CuratedApp::name>("name", Defaulted),
        field<&CuratedApp::description>("description", Defaulted),
        field<&CuratedApp::homepage>("homepage", Defaulted),
        field<&CuratedApp::icon>("icon", Defaulted),
        field<&CuratedApp::alternates>("alternates", Defaulted),
        field<&CuratedApp::tags>("tags", Defaulted),
        field<&CuratedApp::donate>("donate", Defaulted),
        field<&CuratedApp::release_notes>("releaseNotes", Defaulted),
        field<&CuratedApp::custom>("custom", Defaulted),
    },
};

// A required list may still be empty: "apps": [] is accepted, while leaving the key out gives
// "missing field `apps`".
constexpr Shape<CuratedCategory, 3> CATEGORY_SHAPE {
    "CuratedCategory",
    {
        field<&CuratedCategory::id>("id", Required),
        field<&CuratedCategory::title>("title", Required),
        field<&CuratedCategory::apps>("apps", Required),
    },
};

constexpr Shape<CuratedFile, 2> FILE_SHAPE {
    "CuratedFile",
    {
        field<&CuratedFile::version>("version", Required),
        field<&CuratedFile::categories>("categories", Required),
    },
};

// Reached when a CuratedFile is itself a field, such as the catalog inside a CustomCatalog.
ErrorOr<void> read_text(json::Reader& reader, CuratedFile& out)
{
    return read_record(reader, FILE_SHAPE, out);
}

ErrorOr<void> read_text(json::Reader& reader, CuratedCategory& out)
{
    return read_record(reader, CATEGORY_SHAPE, out);
}

// The form is chosen anew for each record, so one list may mix apps written as objects with apps
// written as arrays.
ErrorOr<void> read_text(json::Reader& reader, CuratedApp& out)
{
    return read_record(reader, APP_SHAPE, out);
}

ErrorOr<void> read_text(json::Reader& reader, CuratedVariant& out)
{
    return read_record(reader, VARIANT_SHAPE, out);
}

// The parsed-value counterparts follow the same tables, but their errors have no position, and
// they ignore unknown keys without having to skip over a value.
ErrorOr<void> read_value(json::Value const& value, CuratedFile& out)
{
    return read_record(value, FILE_SHAPE, out);
}

ErrorOr<void> read_value(json::Value const& value, CuratedCategory& out)
{
    return read_record(value, CATEGORY_SHAPE, out);
}

ErrorOr<void> read_value(json::Value const& value, CuratedApp& out)
{
    return read_record(value, APP_SHAPE, out);
}

ErrorOr<void> read_value(json::Value const& value, CuratedVariant& out)
{
    return read_record(value, VARIANT_SHAPE, out);
}

void write_value(json::Writer& writer, CuratedFile const& file)
{
    write_record(writer, FILE_SHAPE, file);
}

void write_value(json::Writer& writer, CuratedCategory const& category)
{
    write_record(writer, CATEGORY_SHAPE, category);
}

// Fields that were left out on reading are written all the same: absent texts as null, empty lists
// as [], and custom as false.
void write_value(json::Writer& writer, CuratedApp const& app)
{
    write_record(writer, APP_SHAPE, app);
}

void write_value(json::Writer& writer, CuratedVariant const& variant)
{
    write_record(writer, VARIANT_SHAPE, variant);
}

}

namespace {

// The type of the argument picks the reader at compile time. A json::Value arrives as const, so it
// never matches json::Reader and takes the second branch. Nothing here checks what follows the
// record.
template<class R, class Reading> ErrorOr<R> read_one(Reading& reading)
{
    // Starts from the member initialisers, which is what a Defaulted field keeps when the input
    // leaves it out.
    R record;
    if constexpr (std::is_same_v<Reading, json::Reader>)
        TRY(detail::read_text(reading, record));
    else
        TRY(detail::read_value(reading, record));
    return record;
}

}

ErrorOr<CuratedFile> curated_file_from_json(std::string_view document, json::Input input)
{
    return detail::read_document(document, input, detail::FILE_SHAPE);
}

ErrorOr<CuratedFile> curated_file_from_json(std::span<std::uint8_t const> bytes)
{
    // The view borrows the bytes without copying them, so they must stay unchanged until the call
    // returns.
    std::string_view const document(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    return detail::read_document(document, json::Input::Bytes, detail::FILE_SHAPE);
}

ErrorOr<CuratedFile> curated_file_from_json(json::Reader& reader)
{
    return read_one<CuratedFile>(reader);
}

ErrorOr<CuratedCategory> curated_category_from_json(json::Reader& reader)
{
    return read_one<CuratedCategory>(reader);
}

ErrorOr<CuratedApp> curated_app_from_json(json::Reader& reader)
{
    return read_one<CuratedApp>(reader);
}

ErrorOr<CuratedVariant> curated_variant_from_json(json::Reader& reader)
{
    return read_one<CuratedVariant>(reader);
}

CuratedAppField curated_app_key_field(std::string_view key)
{
    // A hit gives 0 to 10 and a miss gives the table size, 11, which is the value of Unknown.
    // "releaseNotes" gives 9, ReleaseNotes, while "release_notes" gives 11.
    return static_cast<CuratedAppField>(detail::APP_SHAPE.find(key));
}

ErrorOr<CuratedApp> curated_app_from_value(json::Value const& value)
{
    return read_one<CuratedApp>(value);
}

ErrorOr<CuratedVariant> curated_variant_from_value(json::Value const& value)
{
    return read_one<CuratedVariant>(value);
}

void curated_variant_to_json(CuratedVariant const& variant, json::Writer& writer)
{
    detail::write_value(writer, variant);
}

void curated_app_to_json(CuratedApp const& app, json::Writer& writer)
{
    detail::write_value(writer, app);
}

void curated_category_to_json(CuratedCategory const& category, json::Writer& writer)
{
    detail::write_value(writer, category);
}

void curated_file_to_json(CuratedFile const& file, json::Writer& writer)
{
    detail::write_value(writer, file);
}

void curated_file_to_json(CuratedFile const& file, json::Form form, std::string& out)
{
    // The writer works on the caller's string, so text already in it is kept.
    json::Writer writer(out, form);
    curated_file_to_json(file, writer);
}

void curated_category_to_json(CuratedCategory const& category, json::Form form, std::string& out)
{
    json::Writer writer(out, form);
    curated_category_to_json(category, writer);
}

void curated_app_to_json(CuratedApp const& app, json::Form form, std::string& out)
{
    json::Writer writer(out, form);
    curated_app_to_json(app, writer);
}

void curated_variant_to_json(CuratedVariant const& variant, json::Form form, std::string& out)
{
    json::Writer writer(out, form);
    curated_variant_to_json(variant, writer);
}

std::string curated_file_to_json(CuratedFile const& file, json::Form form)
{
    std::string out;
    curated_file_to_json(file, form, out);
    return out;
}

}

namespace marl::records::detail {

// Inner records come before those that contain them, as the tables are defined.
void describe_curated_records(json::Writer& writer)
{
    describe_shape(writer, VARIANT_SHAPE);
    describe_shape(writer, APP_SHAPE);
    describe_shape(writer, CATEGORY_SHAPE);
    describe_shape(writer, FILE_SHAPE);
}

}
