/*
 * Reads the app list of a scoop export from text only, with one table for the file and one for
 * each app.
 */
#include <records/ExportJson.h>

#include <records/FieldTable.h>

namespace marl::records {

namespace detail {

using enum Presence;

// Keys match by case: "name" is skipped as unknown, then `Name` is reported missing. Optional
// fields may be left out of objects only, so a two-element array fails.
constexpr Shape<ExportApp, 3> EXPORT_APP_SHAPE {
    "ExportApp",
    {
        text_field<&ExportApp::name>("Name", Required),
        text_field<&ExportApp::source>("Source", Optional),
        text_field<&ExportApp::version>("Version", Optional),
    },
};

ErrorOr<void> read_text(json::Reader& reader, ExportApp& out)
{
    return read_record(reader, EXPORT_APP_SHAPE, out);
}

constexpr Shape<ExportFile, 1> EXPORT_FILE_SHAPE {
    "ExportFile",
    { text_field<&ExportFile::apps>("apps", Required) },
};

}

ErrorOr<ExportFile> export_file_from_json(std::string_view text)
{
    return detail::read_document(text, json::Input::Text, detail::EXPORT_FILE_SHAPE);
}

}

namespace marl::records::detail {

void describe_export_records(json::Writer& writer)
{
    describe_shape(writer, EXPORT_APP_SHAPE);
    describe_shape(writer, EXPORT_FILE_SHAPE);
}

}
