/*
 * Checks that QualifiedFunctionName turns a compiler's pretty function signature into a bare wide
 * qualified name, and that SourceFileName keeps only the last path component. Each table row pairs
 * an input with its expected output, and the loop tags every failure with the row index.
 */
#include "Logging/FunctionName.h"

#include <gtest/gtest.h>

namespace {

// One row: the narrow signature given as input and the wide name the conversion must return.
struct NameCase {
    const char* pretty;
    const wchar_t* expected;
};

TEST(FunctionName, StripsReturnTypeParametersAndBindings)
{
    // Traced through the rows: the return type, the parameter list, a trailing const and a "[with
    // T = ...]" binding are removed, and "{anonymous}" becomes "`anonymous-namespace'". A lambda
    // gains "::<lambda>::operator ()" and loses its parameters, while a class's <T> stays. In the
    // last row "operator()" keeps its own parentheses and only "(int)" goes.
    const NameCase cases[] = {
        {"ModuleStatus Tessel::BaseModule::baseInitialize(const std::wstring&, const std::wstring&)",
         L"Tessel::BaseModule::baseInitialize"},
        {"Tessel::MessageBusLib::MessageBusLib(std::shared_ptr<Tessel::SharedLibrary>)",
         L"Tessel::MessageBusLib::MessageBusLib"},
        {"bool Tessel::{anonymous}::getIntMember(const Value&, const std::wstring&, int&)",
         L"Tessel::`anonymous-namespace'::getIntMember"},
        {"Tessel::QuillonImpl::attachMessageHandlers()::<lambda(std::shared_ptr<Tessel::Message>)>",
         L"Tessel::QuillonImpl::attachMessageHandlers::<lambda>::operator ()"},
        {"DWORD Tessel::MessageBusClient::publish(std::shared_ptr<Tessel::Message>) const",
         L"Tessel::MessageBusClient::publish"},
        {"std::shared_ptr<T> Basalt::IOCBaseFactory<T>::produceTyped() [with T = Tessel::MessageBus]",
         L"Basalt::IOCBaseFactory<T>::produceTyped"},
        {"ModuleStatus NewModule(ModuleHandle**, const wchar_t*)", L"NewModule"},
        {"long unsigned int Tessel::X::operator()(int)", L"Tessel::X::operator()"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ETWLogging::QualifiedFunctionName(cases[i].pretty), cases[i].expected) << "case " << i;
    }
}

TEST(FunctionName, SourceFileNameDropsTheFolder)
{
    // Forward slashes and backslashes both count as separators, and a name with no folder comes
    // back unchanged.
    EXPECT_STREQ(ETWLogging::SourceFileName(L"/work/src/module/Quillon.cpp"), L"Quillon.cpp");
    EXPECT_STREQ(ETWLogging::SourceFileName(L"C:\\src\\message\\ReplyImpl.cpp"), L"ReplyImpl.cpp");
    EXPECT_STREQ(ETWLogging::SourceFileName(L"plain.cpp"), L"plain.cpp");
}

}  // namespace
