<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>Helmview::UpdateAvailableDialog</name>
    <message>
        <source>Software Update</source>
        <translation>Actualización de software</translation>
    </message>
    <message>
        <source>A new version is available.</source>
        <translation>Hay una nueva versión disponible.</translation>
    </message>
    <message>
        <source>Release notes:</source>
        <translation>Notas de la versión:</translation>
    </message>
    <message>
        <source>Skip This Version</source>
        <translation>Omitir esta versión</translation>
    </message>
    <message>
        <source>Remind Me Later</source>
        <translation>Recordármelo más tarde</translation>
    </message>
    <message>
        <source>Install Update</source>
        <translation>Instalar actualización</translation>
    </message>
    <message>
        <source>A new version of %1 is available!</source>
        <translation>¡Hay una nueva versión de %1 disponible!</translation>
    </message>
    <message>
        <source>%1 %2 is now available - you have %3. Would you like to download it now?</source>
        <translation>%1 %2 ya está disponible - tiene %3. ¿Desea descargarlo ahora?</translation>
    </message>
    <message>
        <source>App</source>
        <translation>La aplicación</translation>
    </message>
    <message>
        <source>the latest version</source>
        <translation>la última versión</translation>
    </message>
    <message>
        <source>your current version</source>
        <translation>su versión actual</translation>
    </message>
</context>
<context>
    <name>Helmview::UpdateProgressDialog</name>
    <message>
        <source>Software Update</source>
        <translation>Actualización de software</translation>
    </message>
    <message>
        <source>Downloading updates...</source>
        <translation>Descargando actualizaciones...</translation>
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
        <translation>Actualización de software</translation>
    </message>
    <message>
        <source>Failed to download update.</source>
        <translation>No se pudo descargar la actualización.</translation>
    </message>
    <message>
        <source>Failed to start update installer.</source>
        <translation>No se pudo iniciar el instalador de la actualización.</translation>
    </message>
</context>
</TS>
