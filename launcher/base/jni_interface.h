// The JNI types and the two function tables (native interface and invocation
// interface), written from the published JNI documentation, every slot at its
// documented index. Shared by the launcher and the stand-in runtime under testing/.
// Both tables are reached in the C form, (*env)->FindClass(env, ...), in C and C++.
#pragma once

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#if defined(_WIN32) && !defined(_WIN64)
#define JNICALL __stdcall
#else
#define JNICALL
#endif

#if defined(_WIN32)
#define JNIIMPORT __declspec(dllimport)
#define JNIEXPORT __declspec(dllexport)
#else
#define JNIIMPORT
#define JNIEXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Primitive types.
typedef uint8_t jboolean;
typedef int8_t jbyte;
typedef uint16_t jchar;
typedef int16_t jshort;
typedef int32_t jint;
typedef int64_t jlong;
typedef float jfloat;
typedef double jdouble;
typedef jint jsize;

#define JNI_FALSE 0
#define JNI_TRUE 1

// Reference types. In C++ they form the documented hierarchy so that a jclass or a
// jstring passes where a jobject is expected; in C every reference is one pointer.
#ifdef __cplusplus
struct _jobject {};
struct _jclass : _jobject {};
struct _jthrowable : _jobject {};
struct _jstring : _jobject {};
struct _jarray : _jobject {};
struct _jbooleanArray : _jarray {};
struct _jbyteArray : _jarray {};
struct _jcharArray : _jarray {};
struct _jshortArray : _jarray {};
struct _jintArray : _jarray {};
struct _jlongArray : _jarray {};
struct _jfloatArray : _jarray {};
struct _jdoubleArray : _jarray {};
struct _jobjectArray : _jarray {};
typedef _jobject* jobject;
typedef _jclass* jclass;
typedef _jthrowable* jthrowable;
typedef _jstring* jstring;
typedef _jarray* jarray;
typedef _jbooleanArray* jbooleanArray;
typedef _jbyteArray* jbyteArray;
typedef _jcharArray* jcharArray;
typedef _jshortArray* jshortArray;
typedef _jintArray* jintArray;
typedef _jlongArray* jlongArray;
typedef _jfloatArray* jfloatArray;
typedef _jdoubleArray* jdoubleArray;
typedef _jobjectArray* jobjectArray;
#else
struct _jobject;
typedef struct _jobject* jobject;
typedef jobject jclass;
typedef jobject jthrowable;
typedef jobject jstring;
typedef jobject jarray;
typedef jarray jbooleanArray;
typedef jarray jbyteArray;
typedef jarray jcharArray;
typedef jarray jshortArray;
typedef jarray jintArray;
typedef jarray jlongArray;
typedef jarray jfloatArray;
typedef jarray jdoubleArray;
typedef jarray jobjectArray;
#endif
typedef jobject jweak;

typedef union jvalue {
  jboolean z;
  jbyte b;
  jchar c;
  jshort s;
  jint i;
  jlong j;
  jfloat f;
  jdouble d;
  jobject l;
} jvalue;

struct _jfieldID;
typedef struct _jfieldID* jfieldID;
struct _jmethodID;
typedef struct _jmethodID* jmethodID;

typedef enum _jobjectType {
  JNIInvalidRefType = 0,
  JNILocalRefType = 1,
  JNIGlobalRefType = 2,
  JNIWeakGlobalRefType = 3
} jobjectRefType;

// Results of the interface functions.
#define JNI_OK 0
#define JNI_ERR (-1)
#define JNI_EDETACHED (-2)
#define JNI_EVERSION (-3)
#define JNI_ENOMEM (-4)
#define JNI_EEXIST (-5)
#define JNI_EINVAL (-6)

// Modes of the Release<Type>ArrayElements functions.
#define JNI_COMMIT 1
#define JNI_ABORT 2

#define JNI_VERSION_1_1 0x00010001
#define JNI_VERSION_1_2 0x00010002
#define JNI_VERSION_1_4 0x00010004
#define JNI_VERSION_1_6 0x00010006
#define JNI_VERSION_1_8 0x00010008
#define JNI_VERSION_9 0x00090000
#define JNI_VERSION_10 0x000a0000

typedef struct {
  char* name;
  char* signature;
  void* fnPtr;
} JNINativeMethod;

struct JNINativeInterface_;
struct JNIInvokeInterface_;
typedef const struct JNINativeInterface_* JNIEnv;
typedef const struct JNIInvokeInterface_* JavaVM;

// The native interface table. The comment before each group gives the index of
// its first slot; slots follow one another without gaps.
struct JNINativeInterface_ {
  // 0
  void* reserved0;
  void* reserved1;
  void* reserved2;
  void* reserved3;
  // 4
  jint(JNICALL* GetVersion)(JNIEnv* env);
  jclass(JNICALL* DefineClass)(JNIEnv* env, const char* name, jobject loader, const jbyte* buf,
                               jsize len);
  jclass(JNICALL* FindClass)(JNIEnv* env, const char* name);
  // 7
  jmethodID(JNICALL* FromReflectedMethod)(JNIEnv* env, jobject method);
  jfieldID(JNICALL* FromReflectedField)(JNIEnv* env, jobject field);
  jobject(JNICALL* ToReflectedMethod)(JNIEnv* env, jclass cls, jmethodID methodID,
                                      jboolean isStatic);
  // 10
  jclass(JNICALL* GetSuperclass)(JNIEnv* env, jclass clazz);
  jboolean(JNICALL* IsAssignableFrom)(JNIEnv* env, jclass clazz1, jclass clazz2);
  jobject(JNICALL* ToReflectedField)(JNIEnv* env, jclass cls, jfieldID fieldID, jboolean isStatic);
  // 13
  jint(JNICALL* Throw)(JNIEnv* env, jthrowable obj);
  jint(JNICALL* ThrowNew)(JNIEnv* env, jclass clazz, const char* message);
  jthrowable(JNICALL* ExceptionOccurred)(JNIEnv* env);
  void(JNICALL* ExceptionDescribe)(JNIEnv* env);
  void(JNICALL* ExceptionClear)(JNIEnv* env);
  void(JNICALL* FatalError)(JNIEnv* env, const char* msg);
  // 19
  jint(JNICALL* PushLocalFrame)(JNIEnv* env, jint capacity);
  jobject(JNICALL* PopLocalFrame)(JNIEnv* env, jobject result);
  jobject(JNICALL* NewGlobalRef)(JNIEnv* env, jobject obj);
  void(JNICALL* DeleteGlobalRef)(JNIEnv* env, jobject globalRef);
  void(JNICALL* DeleteLocalRef)(JNIEnv* env, jobject localRef);
  jboolean(JNICALL* IsSameObject)(JNIEnv* env, jobject ref1, jobject ref2);
  jobject(JNICALL* NewLocalRef)(JNIEnv* env, jobject ref);
  jint(JNICALL* EnsureLocalCapacity)(JNIEnv* env, jint capacity);
  // 27
  jobject(JNICALL* AllocObject)(JNIEnv* env, jclass clazz);
  jobject(JNICALL* NewObject)(JNIEnv* env, jclass clazz, jmethodID methodID, ...);
  jobject(JNICALL* NewObjectV)(JNIEnv* env, jclass clazz, jmethodID methodID, va_list args);
  jobject(JNICALL* NewObjectA)(JNIEnv* env, jclass clazz, jmethodID methodID, const jvalue* args);
  // 31
  jclass(JNICALL* GetObjectClass)(JNIEnv* env, jobject obj);
  jboolean(JNICALL* IsInstanceOf)(JNIEnv* env, jobject obj, jclass clazz);
  // 33
  jmethodID(JNICALL* GetMethodID)(JNIEnv* env, jclass clazz, const char* name, const char* sig);
  // 34
  jobject(JNICALL* CallObjectMethod)(JNIEnv* env, jobject obj, jmethodID methodID, ...);
  jobject(JNICALL* CallObjectMethodV)(JNIEnv* env, jobject obj, jmethodID methodID, va_list args);
  jobject(JNICALL* CallObjectMethodA)(JNIEnv* env, jobject obj, jmethodID methodID,
                                      const jvalue* args);
  jboolean(JNICALL* CallBooleanMethod)(JNIEnv* env, jobject obj, jmethodID methodID, ...);
  jboolean(JNICALL* CallBooleanMethodV)(JNIEnv* env, jobject obj, jmethodID methodID, va_list args);
  jboolean(JNICALL* CallBooleanMethodA)(JNIEnv* env, jobject obj, jmethodID methodID,
                                        const jvalue* args);
  // 40
  jbyte(JNICALL* CallByteMethod)(JNIEnv* env, jobject obj, jmethodID methodID, ...);
  jbyte(JNICALL* CallByteMethodV)(JNIEnv* env, jobject obj, jmethodID methodID, va_list args);
  jbyte(JNICALL* CallByteMethodA)(JNIEnv* env, jobject obj, jmethodID methodID, const jvalue* args);
  jchar(JNICALL* CallCharMethod)(JNIEnv* env, jobject obj, jmethodID methodID, ...);
  jchar(JNICALL* CallCharMethodV)(JNIEnv* env, jobject obj, jmethodID methodID, va_list args);
  jchar(JNICALL* CallCharMethodA)(JNIEnv* env, jobject obj, jmethodID methodID, const jvalue* args);
  // 46
  jshort(JNICALL* CallShortMethod)(JNIEnv* env, jobject obj, jmethodID methodID, ...);
  jshort(JNICALL* CallShortMethodV)(JNIEnv* env, jobject obj, jmethodID methodID, va_list args);
  jshort(JNICALL* CallShortMethodA)(JNIEnv* env, jobject obj, jmethodID methodID,
                                    const jvalue* args);
  jint(JNICALL* CallIntMethod)(JNIEnv* env, jobject obj, jmethodID methodID, ...);
  jint(JNICALL* CallIntMethodV)(JNIEnv* env, jobject obj, jmethodID methodID, va_list args);
  jint(JNICALL* CallIntMethodA)(JNIEnv* env, jobject obj, jmethodID methodID, const jvalue* args);
  // 52
  jlong(JNICALL* CallLongMethod)(JNIEnv* env, jobject obj, jmethodID methodID, ...);
  jlong(JNICALL* CallLongMethodV)(JNIEnv* env, jobject obj, jmethodID methodID, va_list args);
  jlong(JNICALL* CallLongMethodA)(JNIEnv* env, jobject obj, jmethodID methodID, const jvalue* args);
  jfloat(JNICALL* CallFloatMethod)(JNIEnv* env, jobject obj, jmethodID methodID, ...);
  jfloat(JNICALL* CallFloatMethodV)(JNIEnv* env, jobject obj, jmethodID methodID, va_list args);
  jfloat(JNICALL* CallFloatMethodA)(JNIEnv* env, jobject obj, jmethodID methodID,
                                    const jvalue* args);
  // 58
  jdouble(JNICALL* CallDoubleMethod)(JNIEnv* env, jobject obj, jmethodID methodID, ...);
  jdouble(JNICALL* CallDoubleMethodV)(JNIEnv* env, jobject obj, jmethodID methodID, va_list args);
  jdouble(JNICALL* CallDoubleMethodA)(JNIEnv* env, jobject obj, jmethodID methodID,
                                      const jvalue* args);
  void(JNICALL* CallVoidMethod)(JNIEnv* env, jobject obj, jmethodID methodID, ...);
  void(JNICALL* CallVoidMethodV)(JNIEnv* env, jobject obj, jmethodID methodID, va_list args);
  void(JNICALL* CallVoidMethodA)(JNIEnv* env, jobject obj, jmethodID methodID, const jvalue* args);
  // 64
  jobject(JNICALL* CallNonvirtualObjectMethod)(JNIEnv* env, jobject obj, jclass clazz,
                                               jmethodID methodID, ...);
  jobject(JNICALL* CallNonvirtualObjectMethodV)(JNIEnv* env, jobject obj, jclass clazz,
                                                jmethodID methodID, va_list args);
  jobject(JNICALL* CallNonvirtualObjectMethodA)(JNIEnv* env, jobject obj, jclass clazz,
                                                jmethodID methodID, const jvalue* args);
  jboolean(JNICALL* CallNonvirtualBooleanMethod)(JNIEnv* env, jobject obj, jclass clazz,
                                                 jmethodID methodID, ...);
  jboolean(JNICALL* CallNonvirtualBooleanMethodV)(JNIEnv* env, jobject obj, jclass clazz,
                                                  jmethodID methodID, va_list args);
  jboolean(JNICALL* CallNonvirtualBooleanMethodA)(JNIEnv* env, jobject obj, jclass clazz,
                                                  jmethodID methodID, const jvalue* args);
  // 70
  jbyte(JNICALL* CallNonvirtualByteMethod)(JNIEnv* env, jobject obj, jclass clazz,
                                           jmethodID methodID, ...);
  jbyte(JNICALL* CallNonvirtualByteMethodV)(JNIEnv* env, jobject obj, jclass clazz,
                                            jmethodID methodID, va_list args);
  jbyte(JNICALL* CallNonvirtualByteMethodA)(JNIEnv* env, jobject obj, jclass clazz,
                                            jmethodID methodID, const jvalue* args);
  jchar(JNICALL* CallNonvirtualCharMethod)(JNIEnv* env, jobject obj, jclass clazz,
                                           jmethodID methodID, ...);
  jchar(JNICALL* CallNonvirtualCharMethodV)(JNIEnv* env, jobject obj, jclass clazz,
                                            jmethodID methodID, va_list args);
  jchar(JNICALL* CallNonvirtualCharMethodA)(JNIEnv* env, jobject obj, jclass clazz,
                                            jmethodID methodID, const jvalue* args);
  // 76
  jshort(JNICALL* CallNonvirtualShortMethod)(JNIEnv* env, jobject obj, jclass clazz,
                                             jmethodID methodID, ...);
  jshort(JNICALL* CallNonvirtualShortMethodV)(JNIEnv* env, jobject obj, jclass clazz,
                                              jmethodID methodID, va_list args);
  jshort(JNICALL* CallNonvirtualShortMethodA)(JNIEnv* env, jobject obj, jclass clazz,
                                              jmethodID methodID, const jvalue* args);
  jint(JNICALL* CallNonvirtualIntMethod)(JNIEnv* env, jobject obj, jclass clazz, jmethodID methodID,
                                         ...);
  jint(JNICALL* CallNonvirtualIntMethodV)(JNIEnv* env, jobject obj, jclass clazz,
                                          jmethodID methodID, va_list args);
  jint(JNICALL* CallNonvirtualIntMethodA)(JNIEnv* env, jobject obj, jclass clazz,
                                          jmethodID methodID, const jvalue* args);
  // 82
  jlong(JNICALL* CallNonvirtualLongMethod)(JNIEnv* env, jobject obj, jclass clazz,
                                           jmethodID methodID, ...);
  jlong(JNICALL* CallNonvirtualLongMethodV)(JNIEnv* env, jobject obj, jclass clazz,
                                            jmethodID methodID, va_list args);
  jlong(JNICALL* CallNonvirtualLongMethodA)(JNIEnv* env, jobject obj, jclass clazz,
                                            jmethodID methodID, const jvalue* args);
  jfloat(JNICALL* CallNonvirtualFloatMethod)(JNIEnv* env, jobject obj, jclass clazz,
                                             jmethodID methodID, ...);
  jfloat(JNICALL* CallNonvirtualFloatMethodV)(JNIEnv* env, jobject obj, jclass clazz,
                                              jmethodID methodID, va_list args);
  jfloat(JNICALL* CallNonvirtualFloatMethodA)(JNIEnv* env, jobject obj, jclass clazz,
                                              jmethodID methodID, const jvalue* args);
  // 88
  jdouble(JNICALL* CallNonvirtualDoubleMethod)(JNIEnv* env, jobject obj, jclass clazz,
                                               jmethodID methodID, ...);
  jdouble(JNICALL* CallNonvirtualDoubleMethodV)(JNIEnv* env, jobject obj, jclass clazz,
                                                jmethodID methodID, va_list args);
  jdouble(JNICALL* CallNonvirtualDoubleMethodA)(JNIEnv* env, jobject obj, jclass clazz,
                                                jmethodID methodID, const jvalue* args);
  void(JNICALL* CallNonvirtualVoidMethod)(JNIEnv* env, jobject obj, jclass clazz,
                                          jmethodID methodID, ...);
  void(JNICALL* CallNonvirtualVoidMethodV)(JNIEnv* env, jobject obj, jclass clazz,
                                           jmethodID methodID, va_list args);
  void(JNICALL* CallNonvirtualVoidMethodA)(JNIEnv* env, jobject obj, jclass clazz,
                                           jmethodID methodID, const jvalue* args);
  // 94
  jfieldID(JNICALL* GetFieldID)(JNIEnv* env, jclass clazz, const char* name, const char* sig);
  // 95
  jobject(JNICALL* GetObjectField)(JNIEnv* env, jobject obj, jfieldID fieldID);
  jboolean(JNICALL* GetBooleanField)(JNIEnv* env, jobject obj, jfieldID fieldID);
  jbyte(JNICALL* GetByteField)(JNIEnv* env, jobject obj, jfieldID fieldID);
  jchar(JNICALL* GetCharField)(JNIEnv* env, jobject obj, jfieldID fieldID);
  jshort(JNICALL* GetShortField)(JNIEnv* env, jobject obj, jfieldID fieldID);
  jint(JNICALL* GetIntField)(JNIEnv* env, jobject obj, jfieldID fieldID);
  jlong(JNICALL* GetLongField)(JNIEnv* env, jobject obj, jfieldID fieldID);
  jfloat(JNICALL* GetFloatField)(JNIEnv* env, jobject obj, jfieldID fieldID);
  jdouble(JNICALL* GetDoubleField)(JNIEnv* env, jobject obj, jfieldID fieldID);
  // 104
  void(JNICALL* SetObjectField)(JNIEnv* env, jobject obj, jfieldID fieldID, jobject value);
  void(JNICALL* SetBooleanField)(JNIEnv* env, jobject obj, jfieldID fieldID, jboolean value);
  void(JNICALL* SetByteField)(JNIEnv* env, jobject obj, jfieldID fieldID, jbyte value);
  void(JNICALL* SetCharField)(JNIEnv* env, jobject obj, jfieldID fieldID, jchar value);
  void(JNICALL* SetShortField)(JNIEnv* env, jobject obj, jfieldID fieldID, jshort value);
  void(JNICALL* SetIntField)(JNIEnv* env, jobject obj, jfieldID fieldID, jint value);
  void(JNICALL* SetLongField)(JNIEnv* env, jobject obj, jfieldID fieldID, jlong value);
  void(JNICALL* SetFloatField)(JNIEnv* env, jobject obj, jfieldID fieldID, jfloat value);
  void(JNICALL* SetDoubleField)(JNIEnv* env, jobject obj, jfieldID fieldID, jdouble value);
  // 113
  jmethodID(JNICALL* GetStaticMethodID)(JNIEnv* env, jclass clazz, const char* name,
                                        const char* sig);
  // 114
  jobject(JNICALL* CallStaticObjectMethod)(JNIEnv* env, jclass clazz, jmethodID methodID, ...);
  jobject(JNICALL* CallStaticObjectMethodV)(JNIEnv* env, jclass clazz, jmethodID methodID,
                                            va_list args);
  jobject(JNICALL* CallStaticObjectMethodA)(JNIEnv* env, jclass clazz, jmethodID methodID,
                                            const jvalue* args);
  jboolean(JNICALL* CallStaticBooleanMethod)(JNIEnv* env, jclass clazz, jmethodID methodID, ...);
  jboolean(JNICALL* CallStaticBooleanMethodV)(JNIEnv* env, jclass clazz, jmethodID methodID,
                                              va_list args);
  jboolean(JNICALL* CallStaticBooleanMethodA)(JNIEnv* env, jclass clazz, jmethodID methodID,
                                              const jvalue* args);
  // 120
  jbyte(JNICALL* CallStaticByteMethod)(JNIEnv* env, jclass clazz, jmethodID methodID, ...);
  jbyte(JNICALL* CallStaticByteMethodV)(JNIEnv* env, jclass clazz, jmethodID methodID,
                                        va_list args);
  jbyte(JNICALL* CallStaticByteMethodA)(JNIEnv* env, jclass clazz, jmethodID methodID,
                                        const jvalue* args);
  jchar(JNICALL* CallStaticCharMethod)(JNIEnv* env, jclass clazz, jmethodID methodID, ...);
  jchar(JNICALL* CallStaticCharMethodV)(JNIEnv* env, jclass clazz, jmethodID methodID,
                                        va_list args);
  jchar(JNICALL* CallStaticCharMethodA)(JNIEnv* env, jclass clazz, jmethodID methodID,
                                        const jvalue* args);
  // 126
  jshort(JNICALL* CallStaticShortMethod)(JNIEnv* env, jclass clazz, jmethodID methodID, ...);
  jshort(JNICALL* CallStaticShortMethodV)(JNIEnv* env, jclass clazz, jmethodID methodID,
                                          va_list args);
  jshort(JNICALL* CallStaticShortMethodA)(JNIEnv* env, jclass clazz, jmethodID methodID,
                                          const jvalue* args);
  jint(JNICALL* CallStaticIntMethod)(JNIEnv* env, jclass clazz, jmethodID methodID, ...);
  jint(JNICALL* CallStaticIntMethodV)(JNIEnv* env, jclass clazz, jmethodID methodID, va_list args);
  jint(JNICALL* CallStaticIntMethodA)(JNIEnv* env, jclass clazz, jmethodID methodID,
                                      const jvalue* args);
  // 132
  jlong(JNICALL* CallStaticLongMethod)(JNIEnv* env, jclass clazz, jmethodID methodID, ...);
  jlong(JNICALL* CallStaticLongMethodV)(JNIEnv* env, jclass clazz, jmethodID methodID,
                                        va_list args);
  jlong(JNICALL* CallStaticLongMethodA)(JNIEnv* env, jclass clazz, jmethodID methodID,
                                        const jvalue* args);
  jfloat(JNICALL* CallStaticFloatMethod)(JNIEnv* env, jclass clazz, jmethodID methodID, ...);
  jfloat(JNICALL* CallStaticFloatMethodV)(JNIEnv* env, jclass clazz, jmethodID methodID,
                                          va_list args);
  jfloat(JNICALL* CallStaticFloatMethodA)(JNIEnv* env, jclass clazz, jmethodID methodID,
                                          const jvalue* args);
  // 138
  jdouble(JNICALL* CallStaticDoubleMethod)(JNIEnv* env, jclass clazz, jmethodID methodID, ...);
  jdouble(JNICALL* CallStaticDoubleMethodV)(JNIEnv* env, jclass clazz, jmethodID methodID,
                                            va_list args);
  jdouble(JNICALL* CallStaticDoubleMethodA)(JNIEnv* env, jclass clazz, jmethodID methodID,
                                            const jvalue* args);
  void(JNICALL* CallStaticVoidMethod)(JNIEnv* env, jclass clazz, jmethodID methodID, ...);
  void(JNICALL* CallStaticVoidMethodV)(JNIEnv* env, jclass clazz, jmethodID methodID, va_list args);
  void(JNICALL* CallStaticVoidMethodA)(JNIEnv* env, jclass clazz, jmethodID methodID,
                                       const jvalue* args);
  // 144
  jfieldID(JNICALL* GetStaticFieldID)(JNIEnv* env, jclass clazz, const char* name, const char* sig);
  // 145
  jobject(JNICALL* GetStaticObjectField)(JNIEnv* env, jclass clazz, jfieldID fieldID);
  jboolean(JNICALL* GetStaticBooleanField)(JNIEnv* env, jclass clazz, jfieldID fieldID);
  jbyte(JNICALL* GetStaticByteField)(JNIEnv* env, jclass clazz, jfieldID fieldID);
  jchar(JNICALL* GetStaticCharField)(JNIEnv* env, jclass clazz, jfieldID fieldID);
  jshort(JNICALL* GetStaticShortField)(JNIEnv* env, jclass clazz, jfieldID fieldID);
  jint(JNICALL* GetStaticIntField)(JNIEnv* env, jclass clazz, jfieldID fieldID);
  jlong(JNICALL* GetStaticLongField)(JNIEnv* env, jclass clazz, jfieldID fieldID);
  jfloat(JNICALL* GetStaticFloatField)(JNIEnv* env, jclass clazz, jfieldID fieldID);
  jdouble(JNICALL* GetStaticDoubleField)(JNIEnv* env, jclass clazz, jfieldID fieldID);
  // 154
  void(JNICALL* SetStaticObjectField)(JNIEnv* env, jclass clazz, jfieldID fieldID, jobject value);
  void(JNICALL* SetStaticBooleanField)(JNIEnv* env, jclass clazz, jfieldID fieldID, jboolean value);
  void(JNICALL* SetStaticByteField)(JNIEnv* env, jclass clazz, jfieldID fieldID, jbyte value);
  void(JNICALL* SetStaticCharField)(JNIEnv* env, jclass clazz, jfieldID fieldID, jchar value);
  void(JNICALL* SetStaticShortField)(JNIEnv* env, jclass clazz, jfieldID fieldID, jshort value);
  void(JNICALL* SetStaticIntField)(JNIEnv* env, jclass clazz, jfieldID fieldID, jint value);
  void(JNICALL* SetStaticLongField)(JNIEnv* env, jclass clazz, jfieldID fieldID, jlong value);
  void(JNICALL* SetStaticFloatField)(JNIEnv* env, jclass clazz, jfieldID fieldID, jfloat value);
  void(JNICALL* SetStaticDoubleField)(JNIEnv* env, jclass clazz, jfieldID fieldID, jdouble value);
  // 163
  jstring(JNICALL* NewString)(JNIEnv* env, const jchar* unicodeChars, jsize len);
  jsize(JNICALL* GetStringLength)(JNIEnv* env, jstring string);
  const jchar*(JNICALL* GetStringChars)(JNIEnv* env, jstring string, jboolean* isCopy);
  void(JNICALL* ReleaseStringChars)(JNIEnv* env, jstring string, const jchar* chars);
  // 167
  jstring(JNICALL* NewStringUTF)(JNIEnv* env, const char* bytes);
  jsize(JNICALL* GetStringUTFLength)(JNIEnv* env, jstring string);
  const char*(JNICALL* GetStringUTFChars)(JNIEnv* env, jstring string, jboolean* isCopy);
  void(JNICALL* ReleaseStringUTFChars)(JNIEnv* env, jstring string, const char* utf);
  // 171
  jsize(JNICALL* GetArrayLength)(JNIEnv* env, jarray array);
  jobjectArray(JNICALL* NewObjectArray)(JNIEnv* env, jsize length, jclass elementClass,
                                        jobject initialElement);
  jobject(JNICALL* GetObjectArrayElement)(JNIEnv* env, jobjectArray array, jsize index);
  void(JNICALL* SetObjectArrayElement)(JNIEnv* env, jobjectArray array, jsize index, jobject value);
  // 175
  jbooleanArray(JNICALL* NewBooleanArray)(JNIEnv* env, jsize length);
  jbyteArray(JNICALL* NewByteArray)(JNIEnv* env, jsize length);
  jcharArray(JNICALL* NewCharArray)(JNIEnv* env, jsize length);
  jshortArray(JNICALL* NewShortArray)(JNIEnv* env, jsize length);
  jintArray(JNICALL* NewIntArray)(JNIEnv* env, jsize length);
  jlongArray(JNICALL* NewLongArray)(JNIEnv* env, jsize length);
  jfloatArray(JNICALL* NewFloatArray)(JNIEnv* env, jsize length);
  jdoubleArray(JNICALL* NewDoubleArray)(JNIEnv* env, jsize length);
  // 183
  jboolean*(JNICALL* GetBooleanArrayElements)(JNIEnv* env, jbooleanArray array, jboolean* isCopy);
  jbyte*(JNICALL* GetByteArrayElements)(JNIEnv* env, jbyteArray array, jboolean* isCopy);
  jchar*(JNICALL* GetCharArrayElements)(JNIEnv* env, jcharArray array, jboolean* isCopy);
  jshort*(JNICALL* GetShortArrayElements)(JNIEnv* env, jshortArray array, jboolean* isCopy);
  jint*(JNICALL* GetIntArrayElements)(JNIEnv* env, jintArray array, jboolean* isCopy);
  jlong*(JNICALL* GetLongArrayElements)(JNIEnv* env, jlongArray array, jboolean* isCopy);
  jfloat*(JNICALL* GetFloatArrayElements)(JNIEnv* env, jfloatArray array, jboolean* isCopy);
  jdouble*(JNICALL* GetDoubleArrayElements)(JNIEnv* env, jdoubleArray array, jboolean* isCopy);
  // 191
  void(JNICALL* ReleaseBooleanArrayElements)(JNIEnv* env, jbooleanArray array, jboolean* elems,
                                             jint mode);
  void(JNICALL* ReleaseByteArrayElements)(JNIEnv* env, jbyteArray array, jbyte* elems, jint mode);
  void(JNICALL* ReleaseCharArrayElements)(JNIEnv* env, jcharArray array, jchar* elems, jint mode);
  void(JNICALL* ReleaseShortArrayElements)(JNIEnv* env, jshortArray array, jshort* elems,
                                           jint mode);
  void(JNICALL* ReleaseIntArrayElements)(JNIEnv* env, jintArray array, jint* elems, jint mode);
  void(JNICALL* ReleaseLongArrayElements)(JNIEnv* env, jlongArray array, jlong* elems, jint mode);
  void(JNICALL* ReleaseFloatArrayElements)(JNIEnv* env, jfloatArray array, jfloat* elems,
                                           jint mode);
  void(JNICALL* ReleaseDoubleArrayElements)(JNIEnv* env, jdoubleArray array, jdouble* elems,
                                            jint mode);
  // 199
  void(JNICALL* GetBooleanArrayRegion)(JNIEnv* env, jbooleanArray array, jsize start, jsize len,
                                       jboolean* buf);
  void(JNICALL* GetByteArrayRegion)(JNIEnv* env, jbyteArray array, jsize start, jsize len,
                                    jbyte* buf);
  void(JNICALL* GetCharArrayRegion)(JNIEnv* env, jcharArray array, jsize start, jsize len,
                                    jchar* buf);
  void(JNICALL* GetShortArrayRegion)(JNIEnv* env, jshortArray array, jsize start, jsize len,
                                     jshort* buf);
  void(JNICALL* GetIntArrayRegion)(JNIEnv* env, jintArray array, jsize start, jsize len, jint* buf);
  void(JNICALL* GetLongArrayRegion)(JNIEnv* env, jlongArray array, jsize start, jsize len,
                                    jlong* buf);
  void(JNICALL* GetFloatArrayRegion)(JNIEnv* env, jfloatArray array, jsize start, jsize len,
                                     jfloat* buf);
  void(JNICALL* GetDoubleArrayRegion)(JNIEnv* env, jdoubleArray array, jsize start, jsize len,
                                      jdouble* buf);
  // 207
  void(JNICALL* SetBooleanArrayRegion)(JNIEnv* env, jbooleanArray array, jsize start, jsize len,
                                       const jboolean* buf);
  void(JNICALL* SetByteArrayRegion)(JNIEnv* env, jbyteArray array, jsize start, jsize len,
                                    const jbyte* buf);
  void(JNICALL* SetCharArrayRegion)(JNIEnv* env, jcharArray array, jsize start, jsize len,
                                    const jchar* buf);
  void(JNICALL* SetShortArrayRegion)(JNIEnv* env, jshortArray array, jsize start, jsize len,
                                     const jshort* buf);
  void(JNICALL* SetIntArrayRegion)(JNIEnv* env, jintArray array, jsize start, jsize len,
                                   const jint* buf);
  void(JNICALL* SetLongArrayRegion)(JNIEnv* env, jlongArray array, jsize start, jsize len,
                                    const jlong* buf);
  void(JNICALL* SetFloatArrayRegion)(JNIEnv* env, jfloatArray array, jsize start, jsize len,
                                     const jfloat* buf);
  void(JNICALL* SetDoubleArrayRegion)(JNIEnv* env, jdoubleArray array, jsize start, jsize len,
                                      const jdouble* buf);
  // 215
  jint(JNICALL* RegisterNatives)(JNIEnv* env, jclass clazz, const JNINativeMethod* methods,
                                 jint nMethods);
  jint(JNICALL* UnregisterNatives)(JNIEnv* env, jclass clazz);
  // 217
  jint(JNICALL* MonitorEnter)(JNIEnv* env, jobject obj);
  jint(JNICALL* MonitorExit)(JNIEnv* env, jobject obj);
  // 219
  jint(JNICALL* GetJavaVM)(JNIEnv* env, JavaVM** vm);
  // 220
  void(JNICALL* GetStringRegion)(JNIEnv* env, jstring str, jsize start, jsize len, jchar* buf);
  void(JNICALL* GetStringUTFRegion)(JNIEnv* env, jstring str, jsize start, jsize len, char* buf);
  // 222
  void*(JNICALL* GetPrimitiveArrayCritical)(JNIEnv* env, jarray array, jboolean* isCopy);
  void(JNICALL* ReleasePrimitiveArrayCritical)(JNIEnv* env, jarray array, void* carray, jint mode);
  const jchar*(JNICALL* GetStringCritical)(JNIEnv* env, jstring string, jboolean* isCopy);
  void(JNICALL* ReleaseStringCritical)(JNIEnv* env, jstring string, const jchar* carray);
  // 226
  jweak(JNICALL* NewWeakGlobalRef)(JNIEnv* env, jobject obj);
  void(JNICALL* DeleteWeakGlobalRef)(JNIEnv* env, jweak obj);
  // 228
  jboolean(JNICALL* ExceptionCheck)(JNIEnv* env);
  // 229
  jobject(JNICALL* NewDirectByteBuffer)(JNIEnv* env, void* address, jlong capacity);
  void*(JNICALL* GetDirectBufferAddress)(JNIEnv* env, jobject buf);
  jlong(JNICALL* GetDirectBufferCapacity)(JNIEnv* env, jobject buf);
  // 232
  jobjectRefType(JNICALL* GetObjectRefType)(JNIEnv* env, jobject obj);
  // 233
  jobject(JNICALL* GetModule)(JNIEnv* env, jclass clazz);
};

// Number of slots of the native interface table above (indexes 0 to 233).
#define JNI_NATIVE_INTERFACE_SLOTS 234

// The invocation interface table.
struct JNIInvokeInterface_ {
  // 0
  void* reserved0;
  void* reserved1;
  void* reserved2;
  // 3
  jint(JNICALL* DestroyJavaVM)(JavaVM* vm);
  jint(JNICALL* AttachCurrentThread)(JavaVM* vm, void** penv, void* args);
  jint(JNICALL* DetachCurrentThread)(JavaVM* vm);
  jint(JNICALL* GetEnv)(JavaVM* vm, void** penv, jint version);
  jint(JNICALL* AttachCurrentThreadAsDaemon)(JavaVM* vm, void** penv, void* args);
};

#define JNI_INVOKE_INTERFACE_SLOTS 8

// One VM option: the option text and, for the hooks "vfprintf", "exit" and
// "abort", the hook's address.
typedef struct JavaVMOption {
  char* optionString;
  void* extraInfo;
} JavaVMOption;

typedef struct JavaVMInitArgs {
  jint version;
  jint nOptions;
  JavaVMOption* options;
  jboolean ignoreUnrecognized;
} JavaVMInitArgs;

typedef struct JavaVMAttachArgs {
  jint version;
  char* name;
  jobject group;
} JavaVMAttachArgs;

// The hooks a VM option can carry, as the runtime calls them.
typedef jint(JNICALL* JniVfprintfHook)(FILE* stream, const char* format, va_list args);
typedef void(JNICALL* JniExitHook)(jint code);
typedef void(JNICALL* JniAbortHook)(void);

// The exported entry points of a runtime library, as looked up by name.
typedef jint(JNICALL* JniCreateJavaVMFunction)(JavaVM** pvm, void** penv, void* args);
typedef jint(JNICALL* JniGetDefaultJavaVMInitArgsFunction)(void* args);
typedef jint(JNICALL* JniGetCreatedJavaVMsFunction)(JavaVM** vmBuf, jsize bufLen, jsize* nVMs);

#ifdef __cplusplus
}
#endif
