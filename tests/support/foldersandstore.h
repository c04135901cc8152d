#pragma once

#include "common/folders.h"
#include "memorycredentialstore.h"
#include "testsupport.h"

#include <memory>

namespace TestSupport {

// The folders of a test's own installation, "program" and "docs" in its temporary folder, and a
// credential store in memory in place of the system's: available, unless the test asks
// useStore for another mode. m_store is what the store holds.
class FoldersAndStoreTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        Folders::runStartupSteps(path(QStringLiteral("program")), path(QStringLiteral("docs")));
        useStore(MemoryCredentialStore::Mode::Available);
    }
    void TearDown() override { CredentialStoreSeam::setStore(nullptr); }

    void useStore(MemoryCredentialStore::Mode mode)
    {
        auto store = std::make_unique<MemoryCredentialStore>(mode);
        m_store = store->contents();
        CredentialStoreSeam::setStore(std::move(store));
    }

    std::shared_ptr<MemoryCredentialStore::Contents> m_store;
};

} // namespace TestSupport
