// Writes the contract between the page and the back-end as JSON: the commands with their requests
// and answers, the records' tables, the shell operations the page is granted and the events it can
// hear. With a file's path it compares instead, and fails with the contract when they differ: the page's
// committed copy is checked against its own types by the front-end's suite.

#include <commands/Dispatcher.h>
#include <core/PageEvents.h>
#include <json/Writer.h>
#include <records/Describe.h>
#include <shell/Grants.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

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
        writer.begin_array();
        for (auto const& field : command.request.fields) {
            writer.begin_object();
            writer.key("key");
            writer.string(field.key);
            writer.key("type");
            writer.string(commands::page_type(field.type));
            writer.end_object();
        }
        writer.end_array();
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
