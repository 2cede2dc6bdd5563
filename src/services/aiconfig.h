#pragma once

#include <QString>

class Defaults;

// The AI provider settings, read anew from the defaults store on every call so that a change
// applies to the next request. The OpenAI-compatible API key is the one value kept elsewhere: in
// the keyring, never in the settings file.
struct AIConfig {
    enum class Provider { tobrix, ollama, openai };

    // Local Ollama by default: it needs no account, and the settings screen shows the same choice
    // when nothing is stored.
    Provider provider = Provider::ollama;
    QString ollamaModel;
    QString ollamaBase; // from OLLAMA_HOST, else http://127.0.0.1:11434; no trailing slash
    QString cloudBase;
    QString cloudModel;
    QString cloudKey;
    QString tobrixBase; // the maker's API base (TOBRIX_API_BASE)
    // The keyring did not answer when the key was read: an empty cloudKey then says nothing
    // about whether the user set one.
    bool cloudKeyUnavailable = false;

    // Settings keys; the API key's name is also its keyring account.
    static constexpr char kProviderKey[] = "tobrix.ai.provider";
    static constexpr char kOllamaModelKey[] = "tobrix.ai.ollama.model";
    static constexpr char kCloudBaseKey[] = "tobrix.ai.cloud.base";
    static constexpr char kCloudModelKey[] = "tobrix.ai.cloud.model";
    static constexpr char kCloudKeyKey[] = "tobrix.ai.cloud.key";
    // The public OpenAI API base, when the settings name none.
    static constexpr char kDefaultCloudBase[] = "https://api.openai.com/v1";
    // The models asked for when the settings name none (the screen shows the same).
    static constexpr char kDefaultOllamaModel[] = "qwen3-coder:30b-a3b-q4_K_M";
    static constexpr char kDefaultCloudModel[] = "gpt-4o-mini";

    enum class KeyReading { read, skip };

    // The configuration from the user's settings file and the keyring. A key still found in the
    // settings file (an earlier version kept it there) moves into the keyring and leaves the file.
    static AIConfig load(KeyReading key = KeyReading::read);
    static AIConfig load(Defaults &defaults, KeyReading key = KeyReading::read);

    // The OpenAI-compatible API key from the keyring (and out of `defaults`, if it is there).
    void readCloudKey(Defaults &defaults);

    // Stores the OpenAI-compatible API key in the keyring (an empty key removes it); false when
    // no keyring took it.
    static bool saveCloudKey(const QString &key);

    // "tobrix", "ollama", "openai".
    static QString rawValue(Provider provider);
    // "tobrix" and "openai" select those; anything else, an absent key included, local Ollama.
    static Provider providerFrom(const QString &raw);
    // The Ollama base URL for an OLLAMA_HOST value, read as Ollama's own client reads it:
    // "host", "host:port", ":port", "[v6]:port" or a full URL; empty gives the default.
    static QString ollamaBaseFrom(const QString &ollamaHost);
};
