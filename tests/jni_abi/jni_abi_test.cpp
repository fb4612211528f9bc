// Compares the launcher's JNI declarations with the JDK's jni.h on the 64-bit
// layout: a slot at a wrong index or a record field at a wrong offset would pass
// every test against the stand-in runtime and fail against every real one.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "abi_fact.h"
#include "slot_index.h"

namespace {

const AbiFact* FindFact(const AbiFact* facts, size_t count, const std::string& name) {
  for (size_t i = 0; i < count; ++i) {
    if (name == facts[i].name) return &facts[i];
  }
  return nullptr;
}

TEST(JniAbi, EveryFactAgreesWithTheJdkHeader) {
  ASSERT_EQ(kOurFactCount, kJdkFactCount) << "both layout units expand the same list";
  for (size_t i = 0; i < kOurFactCount; ++i) {
    SCOPED_TRACE(kOurFacts[i].name);
    ASSERT_STREQ(kOurFacts[i].name, kJdkFacts[i].name);
    EXPECT_EQ(kOurFacts[i].value, kJdkFacts[i].value)
        << "ours " << kOurFacts[i].value << ", jni.h " << kJdkFacts[i].value;
  }
}

// The functions the launcher and the stand-in runtime call or serve, with the index
// the JNI documentation gives for each; checked against both headers so that a
// slot moved in slots.def and in our header together is still caught.
struct UsedSlot {
  const char* table;  // "JNINativeInterface_" or "JNIInvokeInterface_"
  const char* name;
  int documentedIndex;
  const char* usedFor;
};

const UsedSlot kUsedSlots[] = {
    {"JNIInvokeInterface_", "DestroyJavaVM", 3, "teardown"},
    {"JNIInvokeInterface_", "AttachCurrentThread", 4, "attached main call, stopper thread"},
    {"JNIInvokeInterface_", "DetachCurrentThread", 5, "end of an attached call, teardown"},
    {"JNIInvokeInterface_", "GetEnv", 6, "stand-in thread checks"},
    {"JNIInvokeInterface_", "AttachCurrentThreadAsDaemon", 7, "stand-in"},
    {"JNINativeInterface_", "GetVersion", 4, "stand-in"},
    {"JNINativeInterface_", "FindClass", 6, "main class, java/lang and java/io classes"},
    {"JNINativeInterface_", "Throw", 13, "stand-in"},
    {"JNINativeInterface_", "ThrowNew", 14, "stand-in"},
    {"JNINativeInterface_", "ExceptionOccurred", 15, "stand-in"},
    {"JNINativeInterface_", "ExceptionDescribe", 16, "exception check"},
    {"JNINativeInterface_", "ExceptionClear", 17, "exception check"},
    {"JNINativeInterface_", "DeleteLocalRef", 23, "stand-in"},
    {"JNINativeInterface_", "NewObject", 28, "FileOutputStream and PrintStream"},
    {"JNINativeInterface_", "NewObjectV", 29, "stand-in"},
    {"JNINativeInterface_", "NewObjectA", 30, "stand-in"},
    {"JNINativeInterface_", "GetObjectClass", 31, "stand-in"},
    {"JNINativeInterface_", "GetMethodID", 33, "stream constructors"},
    {"JNINativeInterface_", "GetStaticMethodID", 113, "main, setProperty, setOut, setErr, exit"},
    {"JNINativeInterface_", "CallStaticObjectMethod", 114, "System.setProperty"},
    {"JNINativeInterface_", "CallStaticObjectMethodV", 115, "stand-in"},
    {"JNINativeInterface_", "CallStaticObjectMethodA", 116, "stand-in"},
    {"JNINativeInterface_", "CallStaticVoidMethod", 141, "main, setOut, setErr, exit"},
    {"JNINativeInterface_", "CallStaticVoidMethodV", 142, "stand-in"},
    {"JNINativeInterface_", "CallStaticVoidMethodA", 143, "stand-in"},
    {"JNINativeInterface_", "NewString", 163, "every Java string of the launcher"},
    {"JNINativeInterface_", "GetStringLength", 164, "stand-in"},
    {"JNINativeInterface_", "NewStringUTF", 167, "stand-in"},
    {"JNINativeInterface_", "GetStringUTFLength", 168, "stand-in"},
    {"JNINativeInterface_", "GetStringUTFChars", 169, "stand-in"},
    {"JNINativeInterface_", "ReleaseStringUTFChars", 170, "stand-in"},
    {"JNINativeInterface_", "GetArrayLength", 171, "stand-in"},
    {"JNINativeInterface_", "NewObjectArray", 172, "argument array of main"},
    {"JNINativeInterface_", "GetObjectArrayElement", 173, "stand-in"},
    {"JNINativeInterface_", "SetObjectArrayElement", 174, "argument array of main"},
    {"JNINativeInterface_", "GetJavaVM", 219, "stand-in"},
    {"JNINativeInterface_", "ExceptionCheck", 228, "exception check"},
};

TEST(JniAbi, UsedSlotsSitAtTheirDocumentedIndex) {
  for (const UsedSlot& slot : kUsedSlots) {
    SCOPED_TRACE(std::string(slot.table) + "." + slot.name + " (" + slot.usedFor + ")");
    const std::string fact = std::string("offset struct ") + slot.table + "." + slot.name;
    const AbiFact* ours = FindFact(kOurFacts, kOurFactCount, fact);
    const AbiFact* jdk = FindFact(kJdkFacts, kJdkFactCount, fact);
    ASSERT_NE(ours, nullptr) << "no fact " << fact << " in our layout";
    ASSERT_NE(jdk, nullptr) << "no fact " << fact << " in the JDK layout";
    const long long expected = slot.documentedIndex * static_cast<long long>(sizeof(void*));
    EXPECT_EQ(ours->value, expected) << "our offset " << ours->value << ", documented " << expected;
    EXPECT_EQ(jdk->value, expected) << "jni.h offset " << jdk->value << ", documented " << expected;
  }
}

// Every slot of both tables sits at index * pointer size, without gaps, and the
// tables end right after their last slot (the stand-in fills them by index).
TEST(JniAbi, TablesHaveNoGaps) {
  struct Table {
    const char* name;
    const SlotIndex* slots;
    size_t count;
    size_t ourSize;
  };
  const Table tables[] = {
      {"JNINativeInterface_", kNativeSlotIndexes, kNativeSlotIndexCount, kOurNativeTableSize},
      {"JNIInvokeInterface_", kInvokeSlotIndexes, kInvokeSlotIndexCount, kOurInvokeTableSize},
  };
  for (const Table& table : tables) {
    SCOPED_TRACE(table.name);
    EXPECT_EQ(table.ourSize, table.count * sizeof(void*))
        << "table of " << table.ourSize << " bytes for " << table.count << " slots";
    for (size_t i = 0; i < table.count; ++i) {
      const SlotIndex& slot = table.slots[i];
      SCOPED_TRACE(slot.name);
      EXPECT_EQ(slot.index, static_cast<int>(i)) << "slot listed out of order";
      const std::string fact = std::string("offset struct ") + table.name + "." + slot.name;
      const AbiFact* ours = FindFact(kOurFacts, kOurFactCount, fact);
      ASSERT_NE(ours, nullptr) << "no fact " << fact;
      EXPECT_EQ(ours->value, slot.index * static_cast<long long>(sizeof(void*)));
    }
  }
}

}  // namespace
