// Writes the contract between the page and the back-end as JSON: the commands with their requests
// and answers, the records' tables, the shell operations the page is granted and the keys each
// reads, and the events it can hear. With a file's path it compares instead, and fails with the
// contract when they differ: the page's committed copy is checked against its own types by the
// front-end's suite.

#include <commands/Dispatcher.h>
#include <core/PageEvents.h>
#include <json/Writer.h>
#include <records/Describe.h>
#include <shell/Grants.h>
#include <shell/Operations.h>

#include <fstream>
#include <iostream>
#include <span>
#include <sstream>
#include <string>

namespace {

// A request's keys in the order they are read, each with the page's type of its value.
void write_request(marl::json::Writer& writer, std::span<marl::commands::RequestField const> fields)
{
    writer.begin_array();
    for (auto const& field : fields) {
        writer.begin_object();
        writer.key("key");
        writer.string(field.key);
        writer.key("type");
        writer.string(marl::commands::page_type(field));
        writer.end_object();
    }
    writer.end_array();
}

std::string describe()
{
    using namespace marl;
    std::string out;
    json::Writer writer(out, json::Form::Pretty);
    writer.begin_object();
    writer.key("commands");
    writer.begin_array();
    for (auto const& command : commands::commands()) {
        writer.begin_object();
        writer.key("name");
        writer.string(command.name);
        writer.key("request");
        write_request(writer, command.request.fields);
        writer.key("answer");
        writer.string(command.answer);
        writer.end_object();
    }
    writer.end_array();
    writer.key("records");
    records::describe_records(writer);
    writer.key("grants");
    writer.begin_array();
    auto const grants = shell::Grants::for_main_window();
    for (auto const& grant : grants.grants()) {
        writer.begin_object();
        writer.key("window");
        writer.string(grant.window);
        writer.key("operation");
        writer.string(grant.operation);
        writer.end_object();
    }
    writer.end_array();
    writer.key("shellOperations");
    writer.begin_array();
    for (auto const& operation : shell::operation_shapes()) {
        writer.begin_object();
        writer.key("name");
        writer.string(operation.name);
        writer.key("request");
        write_request(writer, operation.request);
        writer.end_object();
    }
    writer.end_array();
    writer.key("events");
    writer.begin_array();
    for (auto event : PAGE_EVENTS)
        writer.string(event);
    writer.end_array();
    writer.end_object();
    out += '\n';
    return out;
}

}

int main(int argc, char** argv)
{
    auto const contract = describe();
    if (argc < 2) {
        std::cout << contract;
        return 0;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::ostringstream committed;
    committed << file.rdbuf();
    if (committed.str() == contract)
        return 0;
    std::cerr << argv[1] << " is not the back-end's contract. Write it again with\n  " << argv[0] << " > "
              << argv[1] << "\nand bring the page's types to it. The back-end's contract:\n"
              << contract;
    return 1;
}
