#pragma once

#include "CuratedTestSupport.h"

#include <commands/CommandTestSupport.h>
#include <records/CatalogJson.h>
#include <records/CuratedJson.h>

namespace marl::curated::test {

// The real dispatcher and run time, with per-user folders of the test's own and no variable
// that changes where catalogs come from.
class CatalogCommandTest : public marl::test::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        reset_catalog_environment(folder());
    }

    std::filesystem::path roaming() const { return folder() / "config" / "marl"; }
    std::filesystem::path local() const { return folder() / "data" / "marl"; }

    // Stores a custom catalog as set_custom_catalog would, making it the base catalog.
    void store_custom_catalog(std::string const& catalog)
    {
        records::CustomCatalog stored { "/somewhere/mine.json", false,
            MUST(records::curated_file_from_json(catalog)) };
        write_text(roaming() / "custom-catalog.json", records::custom_catalog_to_json(stored));
    }

    // The catalog the program was built next to, which is the base when nothing else is stored.
    static std::string source_tree_catalog()
    {
        return records::curated_file_to_json(MUST(records::curated_file_from_json(
            read_text(std::filesystem::path(MARL_SOURCE_ROOT) / "curated.json"))));
    }

    static std::string compact(std::string const& catalog)
    {
        return records::curated_file_to_json(MUST(records::curated_file_from_json(catalog)));
    }
};

}
