<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt">
<context>
    <name>Helmview::UpdateAvailableDialog</name>
    <message>
        <source>Software Update</source>
        <translation>Atualização de software</translation>
    </message>
    <message>
        <source>A new version is available.</source>
        <translation>Uma nova versão está disponível.</translation>
    </message>
    <message>
        <source>Release notes:</source>
        <translation>Notas da versão:</translation>
    </message>
    <message>
        <source>Skip This Version</source>
        <translation>Ignorar esta versão</translation>
    </message>
    <message>
        <source>Remind Me Later</source>
        <translation>Lembrar mais tarde</translation>
    </message>
    <message>
        <source>Install Update</source>
        <translation>Instalar atualização</translation>
    </message>
    <message>
        <source>A new version of %1 is available!</source>
        <translation>Uma nova versão de %1 está disponível!</translation>
    </message>
    <message>
        <source>%1 %2 is now available - you have %3. Would you like to download it now?</source>
        <translation>%1 %2 está disponível - você tem %3. Deseja baixá-la agora?</translation>
    </message>
    <message>
        <source>App</source>
        <translation>O aplicativo</translation>
    </message>
    <message>
        <source>the latest version</source>
        <translation>a versão mais recente</translation>
    </message>
    <message>
        <source>your current version</source>
        <translation>sua versão atual</translation>
    </message>
</context>
<context>
    <name>Helmview::UpdateProgressDialog</name>
    <message>
        <source>Software Update</source>
        <translation>Atualização de software</translation>
    </message>
    <message>
        <source>Downloading updates...</source>
        <translation>Baixando atualizações...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>Helmview::UpdateUiController</name>
    <message>
        <source>Software Update</source>
        <translation>Atualização de software</translation>
    </message>
    <message>
        <source>Failed to download update.</source>
        <translation>Falha ao baixar a atualização.</translation>
    </message>
    <message>
        <source>Failed to start update installer.</source>
        <translation>Falha ao iniciar o instalador da atualização.</translation>
    </message>
</context>
</TS>
